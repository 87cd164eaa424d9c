#!/usr/bin/perl
# Reads the MARC files of record-mode runs as a library system's Perl tools do, every
# field's text included, and holds each against its run's JSON report: as many records as
# the report says were written, no warning, and records read = written + bad.
#   check_output.pl < LIST        (LIST: lines "MARC_FILE REPORT_FILE")
# Prints "MARC_FILE ok" or "MARC_FILE FAIL why" per line; exits 1 when any failed.
use strict;
use warnings;
use JSON::PP;
use MARC::File::USMARC;

sub report_of {
    my ($path) = @_;
    open(my $in, '<:raw', $path) or return undef;
    local $/;
    my $text = <$in>;
    return eval { decode_json($text) };
}

my $failed = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my ($file, $report_file) = split / /, $line;
    my @problems;
    my $report = report_of($report_file);
    my $expected = $report ? $report->{recordsWritten} : -1;
    if (!$report) {
        push @problems, "no readable report";
    } else {
        my $bad = 0;
        $bad += $_ for values %{ $report->{badByReason} };
        push @problems, "read $report->{recordsRead} != written $expected + bad $bad"
            if $report->{recordsRead} != $expected + $bad;
        push @problems, "badRecords $report->{badRecords} != $bad" if $report->{badRecords} != $bad;
    }
    local $SIG{__WARN__} = sub { push @problems, "perl warning: $_[0]" };
    my $records = 0;
    my $ok = eval {
        my $in = MARC::File::USMARC->in($file) or die "cannot open $file\n";
        while (my $record = $in->next()) {
            $records++;
            push @problems, "record $records: " . join('; ', $record->warnings())
                if $record->warnings();
            for my $field ($record->fields()) {
                # The texts are decoded when leader/09 says UTF-8; touch each one so that
                # a malformed one warns.
                my @texts = $field->is_control_field()
                    ? ($field->data())
                    : map { $_->[1] } $field->subfields();
                for my $text (@texts) {
                    my $copy = $text;
                    $copy =~ s/\s+/ /g;
                    my $n = length($copy);
                }
            }
        }
        $in->close();
        1;
    };
    push @problems, "died: $@" unless $ok;
    push @problems, "$records records, not $expected" if $records != $expected;
    if (@problems) {
        (my $why = join(' | ', @problems)) =~ s/\n/ /g;
        print "$file FAIL $why\n";
        $failed = 1;
    } else {
        print "$file ok\n";
    }
}
exit $failed;

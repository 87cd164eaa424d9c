#!/usr/bin/perl
# Reads MARC files (ISO 2709, or MARC 21 XML when the name ends in .xml) as a library
# system's Perl tools do, every field's text included, and
# holds each against what it should hold: as many records as the run's JSON report says
# were written (or as the check counted), no warning, each record written back with
# as_usmarc and read again the same, and in the report records read = written + bad.
#   check_output.pl < LIST
# LIST has one line per file: "MARC_FILE REPORT_FILE" for a run's output, "- REPORT_FILE"
# for a run that wrote nothing (its report alone is held: nothing written), "MARC_FILE =N"
# for a file that should read as N records. Prints "FILE ok" or "FILE FAIL why" per line
# (FILE the report for "-"); exits 1 when any failed.
use strict;
use warnings;
use JSON::PP;
use MARC::File::USMARC;
use MARC::File::XML (BinaryEncoding => 'utf8', RecordFormat => 'USMARC');

sub report_of {
    my ($path) = @_;
    open(my $in, '<:raw', $path) or return undef;
    local $/;
    my $text = <$in>;
    return eval { decode_json($text) };
}

# Problems reading FILE as MARC 21 records, expecting EXPECTED of them.
sub read_problems {
    my ($file, $expected) = @_;
    my @problems;
    local $SIG{__WARN__} = sub { push @problems, "perl warning: $_[0]" };
    my $records = 0;
    my $ok = eval {
        my $in = ($file =~ /\.xml$/ ? MARC::File::XML->in($file) : MARC::File::USMARC->in($file))
            or die "cannot open $file\n";
        while (my $record = $in->next()) {
            $records++;
            push @problems, "record $records: " . join('; ', $record->warnings())
                if $record->warnings();
            # Written back as MARC::Record writes it and read again, it is the same record.
            my $written = $record->as_usmarc();
            my $again = MARC::Record->new_from_usmarc($written);
            push @problems, "record $records: written back and read again, it is another"
                if $again->as_usmarc() ne $written || $again->warnings();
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
    push @problems, "MARC::Record died: $@" unless $ok;
    push @problems, "MARC::Record read $records records, not $expected" if $records != $expected;
    return @problems;
}

my $failed = 0;
while (my $line = <STDIN>) {
    chomp $line;
    my ($file, $against) = split / /, $line;
    my @problems;
    my $expected;
    if ($against =~ /^=(\d+)$/) {
        $expected = $1;
    } else {
        my $report = report_of($against);
        if (!$report) {
            push @problems, "no readable report";
        } else {
            $expected = $report->{recordsWritten};
            my $bad = 0;
            $bad += $_->{count} for values %{ $report->{badByReason} };
            push @problems, "read $report->{recordsRead} != written $expected + bad $bad"
                if $report->{recordsRead} != $expected + $bad;
            push @problems, "badRecords $report->{badRecords} != $bad"
                if $report->{badRecords} != $bad;
            push @problems, "nothing written, but the report says $expected records"
                if $file eq '-' && $expected != 0;
        }
    }
    push @problems, read_problems($file, $expected) if $file ne '-' && defined $expected;
    my $name = $file eq '-' ? $against : $file;
    if (@problems) {
        (my $why = join(' | ', @problems)) =~ s/\n/ /g;
        print "$name FAIL $why\n";
        $failed = 1;
    } else {
        print "$name ok\n";
    }
}
exit $failed;

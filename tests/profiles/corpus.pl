#!/usr/bin/perl
# The built-in mapping profiles over exports other programs wrote, judged by the Perl MARC tools
# (MARC::Record, MARC::Lint when installed) and yaz-marcdump:
#   corpus.pl VELDRA-CONVERT CORPUS-DIR cds|lilacs|marc
# Each export is converted twice, without a profile (the ISIS tags kept) and with one; the
# first says what the database holds, the second is checked against it. Exits 77 (skipped)
# without the corpus or MARC::Record, 1 with the faults listed.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use YazComplaints;
use File::Temp qw(tempdir);

my ($convert, $corpus, $profile) = @ARGV;
die "usage: corpus.pl VELDRA-CONVERT CORPUS-DIR cds|lilacs|marc\n" unless $profile;
if (!-d $corpus) {
    print "corpus not present: $corpus\n";
    exit 77;
}
if (!eval { require MARC::File::USMARC; 1 }) {
    print "MARC::Record not installed\n";
    exit 77;
}
my $lint = eval { require MARC::Lint; MARC::Lint->new };
print "MARC::Lint not installed: its checks are left out\n" unless $lint;
my $languages = eval {
    no warnings 'once';
    require MARC::Lint::CodeData;
    \%MARC::Lint::CodeData::LanguageCodes;
};
print "yaz-marcdump not installed: its checks are left out\n" unless yaz_installed();

my %files = (
    cds => [qw(bireme-isis2json_cds bireme-isis2json_cds-var scieloorg-pyisis_db_cds
               bireme-cisis_tests_CDS bireme-cisis_wxis_cds jisis_work_CDS-sorted)],
    lilacs => [qw(bireme-isis2json_LILACS1 bireme-isis2json_lilacs30)],
    marc => [qw(abcd2_marcuni_1-37 abcd2_marcuni_37-70 abcd2_marcuni_marcutf8
                abcd2_marcuni_marcuni_DAMAGED)],
);
die "no such profile here: $profile\n" unless $files{$profile};

my $work = tempdir(CLEANUP => 1);
my @faults;
my $file;
sub fault { push @faults, "$file: @_" }

# The records of an ISO 2709 file, with the warnings MARC::Record had reading each.
sub records_of {
    my ($path) = @_;
    my $in = MARC::File::USMARC->in($path) or die "cannot read $path\n";
    my @records;
    while (my $r = $in->next()) {
        push @records, $r;
    }
    return @records;
}

sub run_convert {
    my ($out, @options) = @_;
    my $status = system($convert, '--records', '--quiet', @options, "$corpus/$file.iso", $out);
    fault("veldra-convert @options exited with ", $status >> 8) if $status != 0;
}

sub lint_warnings {
    my ($record) = @_;
    return () unless $lint;
    $lint->check_record($record);
    return $lint->warnings;
}

# A data field's tag MARC 21 does not define: not local (9XX, X9X) and unknown to MARC::Lint.
sub unknown_tags {
    my ($record) = @_;
    return () unless $lint && ref $lint->{_rules} eq 'HASH';
    return grep { $_ !~ /^(00.|9..|.9.)$/ && !$lint->{_rules}{$_} } map { $_->tag } $record->fields;
}

sub year_in { my ($text) = @_; return defined $text && $text =~ /(\d{4})/ ? $1 : undef }
sub bare { my ($text) = @_; $text =~ s/[\s.]+$//; return $text }

# A text as ISIS shows it: "<Sir>" is "Sir", "<Mc=mac>" (shown, then filed) is "Mc".
sub shown { my ($text) = @_; $text =~ s/<([^<>=]*)(=[^<>]*)?>/$1/g; return $text }

sub check_control_fields {
    my ($r, $what) = @_;
    fault("$what: no 001") unless $r->field('001');
    my $f005 = $r->field('005');
    fault("$what: 005 is not yyyymmddhhmmss.f") unless $f005 && $f005->data =~ /^\d{14}\.\d$/;
    my $f008 = $r->field('008');
    fault("$what: 008 is not 40 characters") unless $f008 && length($f008->data) == 40;
    return $f008 ? $f008->data : ' ' x 40;
}

sub check_read_clean {
    my ($path, @records) = @_;
    for my $i (0 .. $#records) {
        fault("record ", $i + 1, ": MARC::Record: $_") for $records[$i]->warnings();
    }
    fault("yaz-marcdump: $_") for yaz_complaints($path);
}

for my $name (@{ $files{$profile} }) {
    $file = $name;
    my ($plain_path, $mapped_path) = ("$work/$file.plain.mrc", "$work/$file.$profile.mrc");
    run_convert($plain_path, $profile eq 'marc' ? ('--indicators-in-text') : ());
    run_convert($mapped_path, '--profile', $profile);
    my @plain = records_of($plain_path);
    my @mapped = records_of($mapped_path);
    check_read_clean($mapped_path, @mapped);
    my ($checked, $lint_count) = (0, 0);

    if ($profile eq 'cds') {
        # Every record that has a title (24) is written; 001 is its MFN where the export
        # carries it (999), else its number in the file.
        my $titled = grep { $_->field('024') } @plain;
        fault("$titled records with a title, ", scalar @mapped, " written") if $titled != @mapped;
        my %by_number;
        for my $i (0 .. $#plain) {
            my $mfn = $plain[$i]->field('999');
            $by_number{$mfn ? $mfn->subfield('a') : $i + 1} = $plain[$i];
        }
        for my $r (@mapped) {
            my $n = $r->field('001') ? $r->field('001')->data : 0;
            my $what = "record $n";
            my $isis = $by_number{$n} or (fault("$what: no such record in the file"), next);
            ++$checked;
            fault("$what: MARC::Lint: $_") for lint_warnings($r);
            fault("$what: tag $_ is not MARC 21") for unknown_tags($r);
            my $f008 = check_control_fields($r, $what);
            my $imprint = $isis->field('026');
            my $year = year_in($imprint ? $imprint->subfield('c') : undef) // 'uuuu';
            fault("$what: 008/07-10 is ", substr($f008, 7, 4), ", the imprint says $year")
                if substr($f008, 7, 4) ne $year;
            fault("$what: no 245") unless $r->field('245');
            my @authors = map { bare(shown($_->subfield('a') // '')) } $isis->field('070');
            my @entries = map { bare($_->subfield('a') // '') } $r->field('100'), $r->field('700');
            fault("$what: authors (@authors) became 100/700 (@entries)")
                if "@authors" ne "@entries";
            # An unmarked title that leads with an article (242 is never marked here) has
            # the article's characters as its second indicator.
            for my $title ($r->field('245'), $r->field('242')) {
                my $a = $title->subfield('a') // '';
                my ($article) = $a =~ /^((?:The|An|Le|La|Les|Un|Une|El|Los|Las|Una) |L')/;
                fault("$what: " . $title->tag . " \"$a\" has the second indicator "
                      . $title->indicator(2))
                    if $article && $title->indicator(2) ne length $article;
            }
            my $terms = 0;
            for my $keywords ($isis->field('069')) {
                my $text = join '', map { $_->[1] } $keywords->subfields;
                my $marked = () = $text =~ /<\s*[^<>\s][^<>]*>/g;
                $terms += $marked || ($text =~ /\S/ ? 1 : 0);
            }
            my $subjects = () = $r->field('65.');
            fault("$what: $terms keywords, $subjects 65X fields") if $terms != $subjects;
            for my $field (grep { !$_->is_control_field && $_->tag !~ /^9/ } $r->fields) {
                fault("$what: markup left in ", $field->tag, ": ", $field->as_string)
                    if $field->as_string =~ /[<>]/;
            }
        }
    } elsif ($profile eq 'lilacs') {
        fault(scalar @plain, " records in the file, ", scalar @mapped, " written")
            if @plain != @mapped;
        for my $i (0 .. $#mapped) {
            my ($r, $isis) = ($mapped[$i], $plain[$i]);
            my $what = "record " . ($i + 1);
            ++$checked;
            # Warnings about tags, indicators and subfields: those MARC 21 does not allow.
            fault("$what: MARC::Lint: $_")
                for grep { /Indicator|Subfield _. is not|not repeatable|Only one 1XX|No 245/ }
                lint_warnings($r);
            fault("$what: tag $_ is not MARC 21") for unknown_tags($r);
            my $f008 = check_control_fields($r, $what);
            fault("$what: no 245") unless $r->field('245');
            fault("$what: no 773 with \$t") unless grep { $_->subfield('t') } $r->field('773');
            fault("$what: no 100 or 700") unless $r->field('100') || $r->field('700');
            my $date = $isis->field('065');
            my $year = year_in($date ? $date->as_string : undef) // 'uuuu';
            fault("$what: 008/07-10 is ", substr($f008, 7, 4), ", field 65 says $year")
                if substr($f008, 7, 4) ne $year;
            my @codes = (substr($f008, 35, 3));
            my @f041 = $r->field('041');
            fault("$what: no 041") unless @f041;
            push @codes, map { $_->[1] } map { $_->subfields } @f041;
            for my $code (@codes) {
                fault("$what: \"$code\" is not a MARC language code")
                    unless $code =~ /^[a-z]{3}$/ && (!$languages || $languages->{$code});
            }
        }
    } else {
        # Tags, indicators and texts as they are; leader cells from the one-character
        # occurrences of 300 (leader/05-09) and 301 (leader/17-19); no reader finds more
        # wrong than without the profile.
        fault(scalar @plain, " records without the profile, ", scalar @mapped, " with it")
            if @plain != @mapped;
        my $plain_yaz = () = yaz_complaints($plain_path);
        my $mapped_yaz = () = yaz_complaints($mapped_path);
        fault("yaz finds $mapped_yaz faults, $plain_yaz without the profile")
            if $mapped_yaz > $plain_yaz;
        for my $i (0 .. $#mapped) {
            my ($r, $isis) = ($mapped[$i], $plain[$i]);
            my $what = "record " . ($i + 1);
            ++$checked;
            my $f008 = check_control_fields($r, $what);
            # "#" is how the data writes a blank; 008/00-05 is a date entered.
            for my $fixed (map { $r->field($_) } qw(006 007 008)) {
                fault("$what: " . $fixed->tag . " keeps a \"#\": " . $fixed->data)
                    if $fixed->data =~ /#/;
            }
            fault("$what: 008/00-05 is no date: $f008") unless $f008 =~ /^\d{6}/;
            my ($with, $without) = (scalar(lint_warnings($r)), scalar(lint_warnings($isis)));
            $lint_count += $with;
            fault("$what: MARC::Lint warns $with times, $without without the profile")
                if $with > $without;
            my $leader = $isis->leader;
            my %first = ('300' => 5, '301' => 17);
            for my $tag (sort keys %first) {
                my @cells = grep { length == 1 } map { $_->subfield('a') // '' } $isis->field($tag);
                substr($leader, $first{$tag} + $_, 1) = $cells[$_] =~ tr/#/ /r for 0 .. $#cells;
            }
            # 00-04 and 12-16 are lengths, computed.
            my $cells = sub { substr($_[0], 5, 7) . substr($_[0], 17) };
            fault("$what: leader ", $r->leader, ", the data says $leader")
                if $cells->($r->leader) ne $cells->($leader);
            # Fields the export wrote as 9XX because they were no valid control field
            # (901-909) are the 00X fields the profile keeps or remakes.
            my $kept = sub {
                my ($field) = @_;
                return 0 if $field->is_control_field || $field->tag =~ /^90[1-9]$/;
                return 0 if $field->tag =~ /^30[01]$/ && length($field->as_string) == 1;
                return 1;
            };
            my $text = sub {
                my ($field) = @_;
                return join '|', $field->tag, $field->indicator(1), $field->indicator(2),
                    map { @$_ } $field->subfields;
            };
            my @before = sort map { $text->($_) } grep { $kept->($_) } $isis->fields;
            my @after = sort map { $text->($_) } grep { $kept->($_) } $r->fields;
            fault("$what: the fields changed") if "@before" ne "@after";
        }
    }
    printf "%s: %d records written, %d checked%s\n", $file, scalar @mapped, $checked,
        $profile eq 'marc' && $lint ? ", $lint_count MARC::Lint warnings" : '';
}

print "$_\n" for @faults;
print scalar(@faults), " faults\n";
exit(@faults ? 1 : 0);

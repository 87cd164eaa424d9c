#!/usr/bin/perl
# The example ODDS profile over the ODDS export, judged by MARC::Record, MARC::Lint and
# yaz-marcdump, and against the export's own fields:
#   odds.pl VELDRA-CONVERT CORPUS-DIR PROFILE
# Books have their title (ISIS 18) in 245; chapters (12 and 18) their own title in 245 and
# the book's in 773 $t; articles the journal (30) in 773 $t; every record 040 and 590 as the
# profile adds them and 008/35-37 "spa"; no requester's e-mail (528, 828), ID number (630),
# name (510) or telephone (512) anywhere. Exits 77 (skipped) without the corpus or
# MARC::Record, 1 with the faults listed.
use strict;
use warnings;
use File::Temp qw(tempdir);

my ($convert, $corpus, $profile) = @ARGV;
die "usage: odds.pl VELDRA-CONVERT CORPUS-DIR PROFILE\n" unless $profile;
my $export = "$corpus/isis/abcd2_odds.iso";
if (!-f $export) {
    print "corpus not present: $export\n";
    exit 77;
}
if (!eval { require MARC::File::USMARC; 1 }) {
    print "MARC::Record not installed\n";
    exit 77;
}
my $lint = eval { require MARC::Lint; MARC::Lint->new };
print "MARC::Lint not installed: its checks are left out\n" unless $lint;
my $yaz = grep { -x "$_/yaz-marcdump" } split /:/, $ENV{PATH};

my $work = tempdir(CLEANUP => 1);
my @faults;
sub fault { push @faults, "@_" }

sub records_of {
    my ($path) = @_;
    my $in = MARC::File::USMARC->in($path) or die "cannot read $path\n";
    my @records;
    while (my $r = $in->next()) { push @records, $r }
    return @records;
}

for my $run (["$work/isis.mrc", '--profile', 'none'], ["$work/odds.mrc", '--profile', $profile]) {
    my ($out, @options) = @$run;
    my $status = system($convert, '--records', '--quiet', @options, $export, $out);
    # Records without any title are kept out by "require 245": bad records, status 0 still.
    fault("veldra-convert @options exited with ", $status >> 8) if $status != 0 && !-s $out;
}

# The export's own fields per record number (001).
my %isis;
for my $r (records_of("$work/isis.mrc")) {
    my %f;
    for my $field ($r->fields()) {
        next if $field->is_control_field();
        push @{ $f{ $field->tag() + 0 } }, $field->subfield('a') // $field->as_string();
    }
    $isis{ $r->field('001')->data() } = \%f;
}
my @mapped = records_of("$work/odds.mrc");
fault("no record written") unless @mapped;
my %kinds;
for my $r (@mapped) {
    my $id = $r->field('001')->data();
    my $f = $isis{$id} or do { fault("record $id is not in the export"); next };
    my $title = $r->subfield('245', 'a') // '';
    $title =~ s/[ .:\/]+$//;
    my $host = $r->field('773');
    if ($f->{12}) {
        fault("$id: 245 is not the part's title") unless $title eq $f->{12}[0];
        if ($f->{18}) {
            ++$kinds{chapters};
            fault("$id: the chapter's book is not its 773 \$t")
                unless $host && ($host->subfield('t') // '') eq $f->{18}[0];
        }
        if ($f->{30}) {
            ++$kinds{articles};
            fault("$id: the article's journal is not its 773 \$t")
                unless grep { ($_->subfield('t') // '') eq $f->{30}[0] } $r->field('773');
        }
    } elsif ($f->{18}) {
        ++$kinds{books};
        fault("$id: the book's title is not its 245") unless $title eq $f->{18}[0];
        fault("$id: a book has a 773") if $host;
        fault("$id: a book's leader/07 is not m") unless substr($r->leader(), 7, 1) eq 'm';
    }
    my $agency = $r->field('040');
    fault("$id: no 040 \$a UY-MoAEU \$b spa \$c UY-MoAEU")
        unless $agency && $agency->as_string() eq 'UY-MoAEU spa UY-MoAEU';
    fault("$id: no 590 note") unless $r->field('590');
    fault("$id: 008/35-37 is not spa") unless substr($r->field('008')->data(), 35, 3) eq 'spa';
    my $text = $r->as_usmarc();
    for my $private (510, 512, 528, 630, 828) {
        for my $value (@{ $f->{$private} || [] }) {
            fault("$id: the requester's field $private (\"$value\") is in the output")
                if index($text, $value) >= 0;
        }
    }
    fault("$id: an e-mail address is in the output") if $text =~ /\@[a-z0-9-]+\./i;
    if ($lint) {
        $lint->check_record($r);
        fault("$id: MARC::Lint: $_") for $lint->warnings;
    }
}
for my $kind (qw(books chapters articles)) {
    fault("no $kind among the records written") unless $kinds{$kind};
}
if ($yaz) {
    open(my $dump, '-|', 'yaz-marcdump', '-i', 'marc', '-o', 'line', "$work/odds.mrc")
        or die "yaz: $!\n";
    fault("yaz-marcdump: $_") for grep { /^\(/ } <$dump>;
    close $dump;
}
printf "%d records: %d books, %d chapters, %d articles\n", scalar @mapped,
    map { $kinds{$_} // 0 } qw(books chapters articles);
print "$_\n" for @faults;
exit(@faults ? 1 : 0);

#!/usr/bin/perl
# ABCD's MARC 21 databases read through their master files with the marc profile, against
# what the databases hold, read here from their bytes:
#   master_marc.pl VELDRA-CONVERT CORPUS-DIR
# - every active record is written, and MARC::Record, MARC::Lint and yaz-marcdump find no
#   fault in its structure;
# - each leader cell the database holds (one-character fields 3005 to 3019, "#" a blank) is
#   the written record's; the cells it does not hold are counted, with what they got, which
#   claims nothing ("n", "u", or an RDA record's "i" or "c" in 18);
# - the 008 states what the record's 008 says (the 008 kept in 3008, read from its end when
#   its date entered was written short, else its 8), 06 to 39, or where MARC 21 reads it
#   only in part (codes in capitals), its dates and its language where that is a code; a
#   made one (the record has no 008) ends in "d";
# - no tag above 999 is lost: each has its count in the report.
# Exits 77 (skipped) without the corpus or MARC::Record, 1 with the faults listed.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use YazComplaints;
use File::Temp qw(tempdir);

my ($convert, $corpus) = @ARGV;
die "usage: master_marc.pl VELDRA-CONVERT CORPUS-DIR\n" unless $corpus;
if (!-d "$corpus/isisdb") {
    print "corpus not present: $corpus/isisdb\n";
    exit 77;
}
if (!eval { require MARC::File::USMARC; require JSON::PP; 1 }) {
    print "MARC::Record or JSON::PP not installed\n";
    exit 77;
}
my $lint = eval { require MARC::Lint; MARC::Lint->new };
print "MARC::Lint not installed: its checks are left out\n" unless $lint;
print "yaz-marcdump not installed: its checks are left out\n" unless yaz_installed();

# The MARC 21 databases. unimarc holds UNIMARC, whose tags mean other things, and unicode a
# greeting per language in tags 1 to 7: the marc profile is for neither.
my @databases = qw(abcd2_Linux_marc_marc abcd2_Linux_marcuni_marcuni
                   abcd2_Windows_marcuni_marcuni abcd2_Linux_rda_rda);
# MARC::Lint's warnings about a record's build, which a converter answers for: a field MARC
# 21 does not repeat written twice, a second 1XX, no 245, where the database's record does
# not have them so. The others judge the cataloguer's texts and codes, which the marc
# profile keeps as they are.
sub structural_fault {
    my ($warning, $fields) = @_;
    my $held = sub { my ($low, $high) = @_; scalar grep { $_->[0] >= $low && $_->[0] <= $high } @$fields };
    if ($warning =~ /^(\d{3}): Field is not repeatable/) {
        my $tag = $1;
        return $held->($tag, $tag) < 2;
    }
    return $held->(100, 199) < 2 if $warning =~ /Only one 1XX/;
    return $held->(245, 245) > 0 if $warning =~ /No 245/;
    return 0;
}

my $work = tempdir(CLEANUP => 1);
# What record mode writes in a cell nobody gives: 05 a new record, 06-07 language material,
# a monograph (MARC 21 has no "unknown" for them), 17 and 18 unknown, 08 and 19 blank. An
# RDA record's 18 may be what its punctuation shows.
my %unclaimed = (5 => qr/^n$/, 6 => qr/^a$/, 7 => qr/^m$/, 8 => qr/^ $/, 17 => qr/^u$/,
                 18 => qr/^u$/, 19 => qr/^ $/);
my @faults;
my $database;
sub fault { push @faults, "$database: @_" }

sub slurp {
    my ($path) = @_;
    open(my $in, '<:raw', $path) or die "cannot read $path: $!\n";
    local $/;
    return scalar <$in>;
}

# The active records of a database in MFN order, each a list of [tag, text], read through
# the cross-reference file; the leader and directory packed (18 bytes, DOS and Windows) or
# aligned (20, Unix), whichever gives the BASE of every record (one of either may fit the
# other by chance).
sub records_of {
    my ($name) = @_;
    my $mst = slurp("$corpus/isisdb/$name.mst");
    my $xrf = slurp("$corpus/isisdb/$name.xrf");
    my $shift = ord substr($mst, 15, 1);
    my @starts;
    for (my $block = 0; $block * 512 < length $xrf; ++$block) {
        for my $k (0 .. 126) {
            my $pointer = unpack 'l<', substr($xrf, $block * 512 + 4 + 4 * $k, 4);
            next if $pointer <= 0;
            $pointer <<= $shift;
            push @starts, (int($pointer / 2048) - 1) * 512 + ($pointer % 2048 & 511);
        }
    }
    my $fits = sub {
        my ($at, $leader) = @_;
        my ($base, $count) = unpack 'S<S<', substr($mst, $at + $leader - 6, 4);
        return $base == $leader + 6 * $count ? ($base, $count) : ();
    };
    my ($leader) = grep { my $l = $_; !grep { !$fits->($_, $l) } @starts } 20, 18;
    die "$name: the records fit neither layout\n" unless $leader;
    my @records;
    for my $at (@starts) {
        my ($base, $count) = $fits->($at, $leader);
        my @fields;
        for my $e (0 .. $count - 1) {
            my ($tag, $pos, $len) = unpack 'S<S<S<', substr($mst, $at + $leader + 6 * $e, 6);
            push @fields, [$tag, substr($mst, $at + $base + $pos, $len)] if $len > 0;
        }
        push @records, \@fields;
    }
    return @records;
}

for my $name (@databases) {
    $database = $name;
    my @isis = records_of($name);
    my ($out, $report) = ("$work/$name.mrc", "$work/$name.json");
    my $status = system($convert, '--records', '--quiet', '--profile', 'marc', '--report',
                        $report, "$corpus/isisdb/$name.mst", '-o', $out);
    fault("veldra-convert exited with ", $status >> 8) if $status != 0;
    my $counts = JSON::PP->new->decode(slurp($report));
    my $in = MARC::File::USMARC->in($out) or die "cannot read $out\n";
    my @written;
    while (my $r = $in->next()) {
        push @written, $r;
    }
    fault(scalar @isis, " active records, ", scalar @written, " written") if @isis != @written;
    fault("yaz-marcdump: $_") for yaz_complaints($out);

    my (%from_data, %defaulted, %lint_others, %longs);
    my ($own008, $kept008, $partly008, $made008) = (0, 0, 0, 0);
    for my $i (0 .. $#written) {
        my ($r, $fields) = ($written[$i], $isis[$i]);
        my $what = "record " . ($i + 1);
        fault("$what: MARC::Record: $_") for $r->warnings();
        if ($lint) {
            $lint->check_record($r);
            for ($lint->warnings) {
                if (structural_fault($_, $fields)) { fault("$what: MARC::Lint: $_") }
                else { ++$lint_others{ (/^(\d{3}[^:]*):/)[0] // $_ } }
            }
        }
        # The leader: each cell the data holds, the first one-character occurrence of its tag.
        my %cell;
        for my $f (@$fields) {
            my ($tag, $text) = @$f;
            ++$longs{$tag} if $tag > 999;
            next unless $tag >= 3005 && $tag <= 3019 && length $text == 1;
            $cell{$tag - 3000} //= $text eq '#' ? ' ' : $text;
        }
        my $rda = grep { lc($_->subfield('e') // '') eq 'rda' } $r->field('040');
        for my $position (5 .. 8, 17 .. 19) {
            my $got = substr($r->leader, $position, 1);
            if (defined $cell{$position}) {
                ++$from_data{$position};
                fault("$what: leader/$position is \"$got\", the database holds \"$cell{$position}\"")
                    if $got ne $cell{$position};
            } else {
                ++$defaulted{$position}{$got};
                # A cell the data lacks claims nothing the record does not show.
                my $unclaimed = $position == 18 && $rda ? qr/^[uic]$/ : $unclaimed{$position};
                fault("$what: leader/$position is \"$got\", which the database does not say")
                    unless $got =~ $unclaimed;
            }
        }
        # The 008: the one kept in 3008, else the record's own (8), else made.
        my ($eight) = map { $_->[1] } grep { $_->[0] == 8 } @$fields;
        my ($kept) = map { $_->[1] } grep { $_->[0] == 3008 && length $_->[1] > 1 } @$fields;
        my $f008 = $r->field('008');
        fault("$what: no 008 of 40 characters"), next unless $f008 && length $f008->data == 40;
        my $data = $f008->data;
        fault("$what: 008/00-05 is no date: $data") unless $data =~ /^\d{6}/;
        my $source = $kept // $eight;
        if (defined $source && length $source >= 35 && length $source <= 41) {
            $source =~ tr/#/ /;
            # Filled up at its end, or at its start when only that reads as an 008.
            my $lost = 40 - length $source;
            my $type = qr/[bcdeikmnpqrstu|]/;
            my $shifted = $lost > 0 && substr($source, 6, 1) !~ $type
                && substr(' ' x $lost . $source, 6, 1) =~ $type;
            my $expected = $shifted ? ' ' x $lost . $source : substr($source . ' ' x 40, 0, 40);
            my $language = substr($expected, 35, 3) =~ /^[a-z]{3}$/ ? substr($expected, 35, 3) : '|||';
            if (substr($data, 6) eq substr($expected, 6)) {
                defined $kept ? ++$kept008 : ++$own008;
            } elsif (substr($data, 6, 9) eq substr($expected, 6, 9)
                     && substr($data, 35, 3) eq $language) {
                ++$partly008;
            } else {
                fault("$what: 008/06-39 \"", substr($data, 6), "\", the record's \"",
                      substr($expected, 6), "\"");
            }
        } else {
            ++$made008;
            fault("$what: a made 008 that does not end in d: $data") unless substr($data, 39) eq 'd';
        }
    }
    # Every tag above 999 is counted under its own tag, mapped or unmapped.
    for my $tag (sort keys %longs) {
        my $c = $counts->{fieldsByTag}{$tag};
        my $seen = $c ? ($c->{mapped} // 0) + ($c->{unmapped} // 0) : 0;
        fault("tag $tag: $longs{$tag} fields in the database, $seen in the report")
            if $seen != $longs{$tag};
    }
    printf "%s: %d records written; leader cells from the data: %s; cells the data lacks: %s;"
        . " 008 from 3008 %d, own %d, own read in part %d, made %d; MARC::Lint on the texts: %s\n",
        $name, scalar @written,
        join(' ', map { "$_:" . ($from_data{$_} // 0) } 5 .. 8, 17 .. 19),
        join(' ', map { my $p = $_; map { "$p=\"$_\"x$defaulted{$p}{$_}" } sort keys %{ $defaulted{$p} } }
                  sort { $a <=> $b } keys %defaulted) || 'none',
        $kept008, $own008, $partly008, $made008,
        join(', ', map { "$_ $lint_others{$_}" } sort keys %lint_others) || 'none';
}

print "$_\n" for @faults;
print scalar(@faults), " faults\n";
exit(@faults ? 1 : 0);

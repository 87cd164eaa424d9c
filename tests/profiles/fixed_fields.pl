#!/usr/bin/perl
# What the built-in profiles' records claim in their coded places, read against the data:
#   fixed_fields.pl VELDRA-CONVERT CORPUS-DIR cds|lilacs
# Each export is converted without a profile (the ISIS tags kept, what the database holds)
# and with one. Every position of every made 008, and leader/05-09 and 17-19, must be said by
# a field of the record, be the fill character "|" (no attempt to code), or be a blank where
# MARC 21 defines none; a CDS paper in a proceedings volume is a component part, its volume
# in 773; the CDS descriptors keep their levels in 653. Exits 77 (skipped) without the corpus
# or MARC::Record, 1 with the faults listed.
use strict;
use warnings;
use File::Temp qw(tempdir);

my ($convert, $corpus, $profile) = @ARGV;
die "usage: fixed_fields.pl VELDRA-CONVERT CORPUS-DIR cds|lilacs\n" unless $profile;
if (!-d $corpus) {
    print "corpus not present: $corpus\n";
    exit 77;
}
if (!eval { require MARC::File::USMARC; 1 }) {
    print "MARC::Record not installed\n";
    exit 77;
}

my %files = (
    cds => [qw(bireme-isis2json_cds bireme-cisis_tests_CDS jisis_work_CDS-sorted)],
    lilacs => [qw(bireme-isis2json_LILACS1 bireme-isis2json_lilacs30)],
);
die "no such profile here: $profile\n" unless $files{$profile};

# Where each profile's records keep the facts of 008: the date, the place, and for
# LILACS the kind of continuing resource.
my %date = (cds => ['026', 'c'], lilacs => ['065', 'a']);
my %place = (cds => ['026', 'a'], lilacs => ['067', 'a']);

# The words of a physical description for each MARC illustration code.
my @illustrations = (
    [qr/^illum/i, 'p'], [qr/^(ill|ilus)/i, 'a'], [qr/^(map|cart)/i, 'b'], [qr/^(port|retr)/i, 'c'],
    [qr/^(chart|graf|gráf|graph)/i, 'd'], [qr/^plan/i, 'e'], [qr/^plate/i, 'f'],
    [qr/^music/i, 'g'], [qr/^facs/i, 'h'], [qr/^coat/i, 'i'], [qr/^geneal/i, 'j'],
    [qr/^form/i, 'k'], [qr/^sampl/i, 'l'], [qr/^phonod/i, 'm'], [qr/^(photo|fot)/i, 'o'],
);

my $work = tempdir(CLEANUP => 1);
my @faults;
my ($file, $what);
my %seen = (parts => 0, levels => 0, illustrated => 0, bibliographies => 0, conferences => 0,
            places => 0, kinds => 0);
sub fault { push @faults, "$file: $what: @_" }

sub records_of {
    my ($path) = @_;
    my $in = MARC::File::USMARC->in($path) or die "cannot read $path\n";
    my @records;
    while (my $r = $in->next()) {
        push @records, $r;
    }
    return @records;
}

sub convert {
    my ($out, @options) = @_;
    system($convert, '--records', '--quiet', @options, "$corpus/$file.iso", $out) == 0
        or die "$file: veldra-convert @options failed\n";
}

sub subfield_of {
    my ($record, $tag, $code) = @_;
    my $field = $record->field($tag) or return undef;
    return $field->subfield($code);
}

# The illustration codes a 300 $b justifies.
sub illustration_codes {
    my ($text) = @_;
    my %codes;
    for my $word (split /[^[:alpha:]]+/, $text // '') {
        for (@illustrations) {
            if ($word =~ $_->[0]) {
                $codes{ $_->[1] } = 1;
                last;
            }
        }
    }
    return %codes;
}

# A made 008, position by position.
sub check_008 {
    my ($r, $isis) = @_;
    my $f008 = $r->field('008') or return fault("no 008");
    my $d = $f008->data;
    return fault("008 is not 40 characters: \"$d\"") unless length $d == 40;
    my $at = sub { substr($d, $_[0], $_[1] // 1) };
    my $claim = sub {
        my ($from, $length, $why) = @_;
        fault("008/$from \"" . $at->($from, $length) . "\" $why");
    };
    $claim->(0, 6, "is no date entered") unless $at->(0, 6) =~ /^\d{6}$/;

    my ($year) = (subfield_of($isis, @{ $date{$profile} }) // '') =~ /(\d{4})/;
    if ($year) {
        $claim->(6, 9, "for the year $year") unless $at->(6, 9) eq "s$year    ";
    } else {
        $claim->(6, 9, "with no year in the record") unless $at->(6, 9) eq 'nuuuuuuuu';
    }
    my $place = subfield_of($isis, @{ $place{$profile} });
    if ($at->(15, 3) ne 'xx ') {
        ++$seen{places};
        $claim->(15, 3, "with no place in the record") unless defined $place;
    }
    my $language = $at->(35, 3);
    if ($language ne '|||') {
        my $f041 = subfield_of($r, '041', 'a') // '';
        $claim->(35, 3, "is not the language of 041 ($f041)") unless $language eq $f041;
    }
    $claim->(38, 2, "is not \" d\"") unless $at->(38, 2) eq ' d';

    # 18-34 as the leader's type and level choose them.
    my ($type, $level) = (substr($r->leader, 6, 1), substr($r->leader, 7, 1));
    my $books = $type =~ /[at]/ && $level =~ /[acdm]/;
    my $serial = $type eq 'a' && $level =~ /[bis]/;
    return $claim->(18, 17, "for a record of type $type$level") unless $books || $serial;
    my %undefined = map { $_ => 1 } $books ? (32) : (20, 30, 31, 32);
    my %claimed;
    my @notes = map { $_->as_string } grep { $_->tag =~ /^5/ } $r->fields;
    my $bibliography = $r->field('504') || grep { /\bbibl/i } @notes;
    my $meeting = grep { $_->tag =~ /^[1678]11$/ } $r->fields;
    if ($books) {
        my $codes = $at->(18, 4);
        if ($codes ne '||||') {
            ++$seen{illustrated};
            my %justified = illustration_codes(subfield_of($r, '300', 'b'));
            my ($coded, $blanks) = $codes =~ /^([a-z]+)( *)$/;
            $claim->(18, 4, "is no list of codes") unless defined $coded;
            for my $code (split //, $coded // '') {
                $claim->(18, 4, "claims \"$code\" that 300 \$b does not name")
                    unless $justified{$code};
            }
        }
        $claimed{$_} = 1 for 18 .. 21;
        if ($at->(24, 4) ne '||||') {
            ++$seen{bibliographies};
            $claim->(24, 4, "claims a bibliography no note names")
                unless $at->(24, 4) eq 'b   ' && $bibliography;
        }
        $claimed{$_} = 1 for 24 .. 27;
    } else {
        my $kind = subfield_of($isis, '113', 'a');
        if ($at->(21) ne '|') {
            ++$seen{kinds};
            $claim->(21, 1, "is not what 113 says") unless defined $kind && $at->(21) eq $kind;
        }
        $claimed{21} = 1;
        if ($at->(25, 3) ne '|||') {
            ++$seen{bibliographies};
            $claim->(25, 3, "claims a bibliography no note names")
                unless $at->(25, 3) eq 'b  ' && $bibliography;
        }
        $claimed{$_} = 1 for 25 .. 27;
    }
    if ($at->(29) ne '|') {
        ++$seen{conferences};
        $claim->(29, 1, "claims a conference with no meeting in the record")
            unless $at->(29) eq '1' && $meeting;
    }
    $claimed{29} = 1;
    for my $p (18 .. 34) {
        next if $claimed{$p};
        my $want = $undefined{$p} ? ' ' : '|';
        $claim->($p, 1, "where nothing is known (\"$want\")") unless $at->($p) eq $want;
    }
}

# Leader/05-09 and 17-19: a new record of language material, UTF-8, encoding level unknown,
# ISBD punctuation (the profiles punctuate); 07 as the record is a part or not.
sub check_leader {
    my ($r, $part) = @_;
    my $leader = $r->leader;
    my $level = $profile eq 'lilacs' ? 'b' : $part ? 'a' : 'm';
    fault("leader/05-09 \"" . substr($leader, 5, 5) . "\", not \"na${level} a\"")
        unless substr($leader, 5, 5) eq "na$level a";
    fault("leader/17-19 \"" . substr($leader, 17, 3) . "\", not \"ui \"")
        unless substr($leader, 17, 3) eq 'ui ';
}

# A CDS paper: 44 names the volume and 30 holds its pages, p. 211-224.
sub check_part {
    my ($r, $isis) = @_;
    my $volume = subfield_of($isis, '044', 'a');
    my $pages = subfield_of($isis, '030', 'a') // '';
    $pages =~ s/^\s+|\s+$//g;
    my $part = defined $volume && $pages =~ /^p\.\s*\d+-\d+$/;
    my @hosts = $r->field('773');
    if ($part) {
        ++$seen{parts};
        my $host = $hosts[0];
        fault("a paper in \"$volume\" has no 773") unless $host;
        fault("a paper keeps its volume in 490") if $r->field('490');
        if ($host) {
            fault("773 indicators \"", $host->indicator(1), $host->indicator(2), "\"")
                unless $host->indicator(1) eq '0' && $host->indicator(2) eq ' ';
            fault("773 \$t is not \"$volume\"") unless ($host->subfield('t') // '') eq $volume;
            fault("773 \$g is not \"$pages\"") unless ($host->subfield('g') // '') eq $pages;
        }
    } elsif (@hosts) {
        fault("a 773 in a record that is no part");
    }
    return $part;
}

# CDS 69: the descriptors before " - " are primary (653 1_), those after it secondary (2_).
sub check_levels {
    my ($r, $isis) = @_;
    my (@want, $levels);
    for my $list (map { $_->subfield('a') // '' } $isis->field('069')) {
        my ($primary, $secondary) = split / - /, $list, 2;
        my @first = $primary =~ /<([^<>]+)>/g;
        my @second = defined $secondary ? $secondary =~ /<([^<>]+)>/g : ();
        @first = ($primary) unless @first || @second;
        my $marked = defined $secondary;
        $levels ||= $marked;
        push @want, map({ ($marked ? '1' : ' ') . $_ } @first), map { "2$_" } @second;
    }
    ++$seen{levels} if $levels;
    my @got = map { $_->indicator(1) . ($_->subfield('a') // '') } $r->field('653');
    $_ = substr($_, 0, 1) . (substr($_, 1) =~ s/^\s+|\s+$//gr) for @want;
    fault("653 \"@got\", the descriptors say \"@want\"") unless "@got" eq "@want";
}

for my $name (@{ $files{$profile} }) {
    $file = $name;
    convert("$work/$file.plain.mrc");
    convert("$work/$file.mrc", '--profile', $profile);
    my @plain = records_of("$work/$file.plain.mrc");
    my @mapped = records_of("$work/$file.mrc");
    my %by_number;
    for my $i (0 .. $#plain) {
        my $mfn = $profile eq 'cds' ? $plain[$i]->field('999') : $plain[$i]->field('002');
        my $key = !$mfn ? $i + 1 : $mfn->is_control_field ? $mfn->data : $mfn->subfield('a');
        $by_number{$key} = $plain[$i];
    }
    for my $r (@mapped) {
        my $number = $r->field('001') ? $r->field('001')->data : '';
        $what = "record $number";
        my $isis = $by_number{$number} or (fault("no such record in the file"), next);
        my $part = $profile eq 'cds' ? check_part($r, $isis) : 0;
        check_levels($r, $isis) if $profile eq 'cds';
        check_leader($r, $part);
        check_008($r, $isis);
    }
    printf "%s: %d records checked\n", $file, scalar @mapped;
}

# The checks above see what they are meant to see.
print join(', ', map { "$seen{$_} $_" } sort keys %seen), "\n";
if ($profile eq 'cds') {
    push @faults, "no component part seen" unless $seen{parts};
    push @faults, "no descriptors with levels seen" unless $seen{levels};
    push @faults, "no illustrations coded" unless $seen{illustrated};
}
push @faults, "no bibliography coded" unless $seen{bibliographies};

print "$_\n" for @faults;
print scalar(@faults), " faults\n";
exit(@faults ? 1 : 0);

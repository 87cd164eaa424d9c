#!/usr/bin/perl
# Profiles proposed by --propose-profile for the corpus's databases, against a cataloguer's
# profile of each (the shipped ones for CDS and LILACS, profiles/examples/ for the others):
#   proposals.pl VELDRA-CONVERT CORPUS-DIR PROFILES-DIR
# Per database: the share of field occurrences the proposal sends to the MARC tag the
# reference sends them to (at least 85 %), records with a title that come out without a 245
# (none), MARC::Lint's structural warnings on the output (none) and personal-data fields
# the proposal does not drop (none). Exits 77 (skipped) without the corpus or MARC::Record,
# 1 with the faults listed.
use strict;
use warnings;
use File::Temp qw(tempdir);
use JSON::PP;

my ($convert, $corpus, $profiles) = @ARGV;
die "usage: proposals.pl VELDRA-CONVERT CORPUS-DIR PROFILES-DIR\n" unless $profiles;
if (!-d "$corpus/isisdb" || !-d "$corpus/isis") {
    print "corpus not present: $corpus\n";
    exit 77;
}
if (!eval { require MARC::File::USMARC; require MARC::Lint; 1 }) {
    print "MARC::Record or MARC::Lint not installed\n";
    exit 77;
}
my $work = tempdir(CLEANUP => 1);

# database | input | reference profile | ISIS title tags | ISIS tags of personal data.
# Every database of the corpus with field definitions: the CDS sample in three layouts,
# LILACS (exports without definitions: the data alone), and each ABCD example with an FDT,
# its Linux and Windows copies apart. Those that are no catalogue (copies, servers, a word
# list, a stock check) have no title tags: their reference keeps every field local.
my $examples = "$profiles/examples";
my @databases = (
    ['CDS', 'isisdb/bireme-cisis_tests_CDS.mst', 'cds', '24', ''],
    ['CDS (FFI)', 'isisdb/bireme-cisis_wxis-cdsx_cds.mst', 'cds', '24', ''],
    ['CDS (pyisis)', 'isisdb/scieloorg-pyisis_sample_cds.mst', 'cds', '24', ''],
    ['LILACS', 'isis/bireme-isis2json_lilacs30.iso', 'lilacs', '12', ''],
    ['LILACS (1)', 'isis/bireme-isis2json_LILACS1.iso', 'lilacs', '12', ''],
    ['ODDS', 'isisdb/abcd2_Linux_odds_odds.mst', "$examples/odds.profile", '12 18',
     '68 510 512 528 630 828'],
    ['ODDS (Win)', 'isisdb/abcd2_Windows_odds_odds.mst', "$examples/odds.profile", '12 18',
     '68 510 512 528 630 828'],
    ['Dublin Core', 'isisdb/abcd2_Linux_dubcore_dubcore.mst', "$examples/dubcore.profile", '1',
     ''],
    ['Dublin Core (Win)', 'isisdb/abcd2_Windows_dubcore_dubcore.mst',
     "$examples/dubcore.profile", '1', ''],
    ['MARC', 'isisdb/abcd2_Linux_marc_marc.mst', 'marc', '245', ''],
    ['MARC (marcuni)', 'isisdb/abcd2_Linux_marcuni_marcuni.mst', 'marc', '245', ''],
    ['MARC (marcuni Win)', 'isisdb/abcd2_Windows_marcuni_marcuni.mst', 'marc', '245', ''],
    ['MARC (rda)', 'isisdb/abcd2_Linux_rda_rda.mst', 'marc', '245', ''],
    ['loanobjects', 'isisdb/abcd2_Linux_loanobjects_loanobjects.mst',
     "$examples/loanobjects.profile", '', ''],
    ['servers', 'isisdb/abcd2_Linux_servers_servers.mst', "$examples/servers.profile", '', ''],
    ['unicode', 'isisdb/abcd2_Linux_unicode_unicode.mst', "$examples/unicode.profile", '', ''],
    ['unicode (Win)', 'isisdb/abcd2_Windows_unicode_unicode.mst', "$examples/unicode.profile",
     '', ''],
    ['stock (Win)', 'isisdb/abcd2_Windows_stock_stock.mst', "$examples/stock.profile", '', ''],
);

my @faults;
sub fault { push @faults, join('', @_); print "FAULT: ", join('', @_), "\n" }

sub run {
    my @command = @_;
    system(@command) == 0 or die "failed: @command\n";
}

# ISIS tag => where the profile sends it: a MARC tag, "drop", "local", "=" kept. The first
# rule of a tag speaks for it; a compose rule's parts go to its tag.
sub destinations {
    my ($text) = @_;
    my %to;
    my ($star, $unmapped) = (undef, 'local');
    for my $line (split /\n/, $text) {
        $line =~ s/(^|\s)#.*//;
        my @words = split ' ', $line;
        next unless @words;
        if ($words[0] eq 'unmapped') { $unmapped = $words[1]; next }
        if ($words[0] eq 'compose') {
            for my $part (@words[2 .. $#words]) {
                $to{$1} //= $words[1] if $part =~ /^(\d+)(\^\w)?=/;
            }
            next;
        }
        if ($words[0] eq '*') { $star = $words[1]; next }
        next unless $words[0] =~ /^\d+$/ && @words > 1;
        my ($tag, $marc) = (0 + $words[0], $words[1]);
        $marc =~ s{/.*}{};
        $to{$tag} //= $marc;
    }
    return (\%to, $star, $unmapped);
}

sub destination {
    my ($profile, $tag) = @_;
    my ($to, $star, $unmapped) = @$profile;
    my $marc = $to->{$tag} // $star // $unmapped;
    $marc = sprintf('%03d', $tag) if $marc eq '=';
    return $marc;
}

sub profile_text {
    my ($name) = @_;
    my $path = -f $name ? $name : "$profiles/$name.profile";
    open my $in, '<', $path or die "$path: $!\n";
    local $/;
    return <$in>;
}

sub records_of {
    my ($path) = @_;
    my $file = MARC::File::USMARC->in($path) or die "$path: cannot be read\n";
    my @records;
    while (my $r = $file->next) { push @records, $r }
    return @records;
}

# What MARC::Lint says of the structure: tags, indicators, subfields and their repeats; not
# of the texts' punctuation, articles or codes, which say nothing of the mapping.
sub structural {
    my ($warning) = @_;
    return $warning =~ /(ndicator|Subfield|subfield|repeatable|Not a valid|No 245|must have|Invalid tag|not valid)/
        && $warning !~ /(should end|should be preceded|article|Invalid ISBN|Invalid ISSN|language code|Leading|Trailing|punctuation)/;
}

printf "%-18s %9s %7s %7s %7s %6s %9s\n", 'database', 'agreement', 'records', 'no 245',
    'bad', 'lint', 'personal';
for my $db (@databases) {
    my ($name, $input, $reference, $titles, $personal) = @$db;
    my $path = "$corpus/$input";
    if (!-e $path) { print "$name: $input not present, skipped\n"; next }
    my $proposed = "$work/proposed.profile";
    # The summary on standard error says how many records the proposal sends to the bad
    # records for want of a title; the run under it must send as many.
    my $summary = `"$convert" --propose-profile "$path" -o "$proposed" 2>&1`;
    die "failed: --propose-profile $path\n$summary" if $?;
    my $untitled = $summary =~ /([\d,]+) records without a title will go to the bad records/
        ? $1 =~ s/,//gr : 0;
    my $proposal_text = profile_text($proposed);
    my $ref_text = profile_text($reference);
    my @ref = destinations($ref_text);
    my @prop = destinations($proposal_text);

    # The occurrences of each ISIS tag, counted by record mode with the reference profile.
    run($convert, '--records', '--quiet', '--profile', $reference, $path, '-o', "$work/ref.mrc",
        '--report', "$work/ref.json");
    my $report = decode_json(do { local $/; open my $j, '<', "$work/ref.json" or die; <$j> });
    my ($all, $agree) = (0, 0);
    my @differing;
    for my $tag (sort keys %{$report->{fieldsByTag}}) {
        my $counts = $report->{fieldsByTag}{$tag};
        my $n = $counts->{mapped} + $counts->{unmapped};
        next unless $tag =~ /^\d+$/;
        my ($r, $p) = (destination(\@ref, 0 + $tag), destination(\@prop, 0 + $tag));
        $all += $n;
        # A field the reference leaves out as unmapped (unmapped drop) and the proposal
        # keeps as a local field stays out of the catalogue's MARC 21 fields in both.
        my $agrees = $r eq $p || ($r eq 'drop' && $p eq 'local' && !defined $ref[0]{0 + $tag}
                                  && $ref[2] eq 'drop');
        if ($agrees) { $agree += $n } else { push @differing, "$tag: $p for $r ($n)" }
    }
    my $share = $all ? 100 * $agree / $all : 0;

    # The proposal's output: a 245 wherever the database has a title. Records without one
    # may go to the bad records (require 245), so the records are counted, not paired.
    run($convert, '--records', '--quiet', '--profile', $proposed, $path, '-o', "$work/p.mrc",
        '--report', "$work/p.json");
    my $bad = decode_json(do { local $/; open my $j, '<', "$work/p.json" or die; <$j> })
        ->{badRecords} // die "$name: no bad count in the report\n";
    # Records that cannot be read at all go bad under every profile.
    run($convert, '--records', '--quiet', $path, '-o', "$work/none.mrc", '--report',
        "$work/none.json");
    my $unreadable = decode_json(do { local $/; open my $j, '<', "$work/none.json" or die; <$j> })
        ->{badRecords};
    my @isis = records_of("$work/none.mrc");
    my @out = records_of("$work/p.mrc");
    my %title = map { sprintf('%03d', $_) => 1 } split ' ', $titles;
    my $titled = grep { my $r = $_; grep { $title{$_->tag} } $r->fields } @isis;
    my $with245 = grep { $_->field('245') } @out;
    my $missing = $titled > $with245 ? $titled - $with245 : 0;
    my $lint = MARC::Lint->new;
    my $lint_count = 0;
    fault("$name: the summary says $untitled records without a title go bad, ",
          $bad - $unreadable, " went bad") if $untitled != $bad - $unreadable;
    # Warnings the reference's output has too are the data's, not the proposal's.
    my %theirs;
    for my $r (records_of("$work/ref.mrc")) {
        $lint->check_record($r);
        $theirs{$_}++ for grep { structural($_) } $lint->warnings;
    }
    for my $r (@out) {
        $lint->check_record($r);
        for my $w (grep { structural($_) } $lint->warnings) {
            next if $theirs{$w} && $theirs{$w}-- > 0;
            $lint_count++;
            fault("$name: MARC::Lint: $w") if $lint_count <= 5;
        }
    }
    my @kept = grep { destination(\@prop, $_) ne 'drop' } split ' ', $personal;
    # Whatever the tags: no subfield of the output is an e-mail address alone, which a
    # catalogue has no use for (a body's address among its other data, in 037, may stay).
    for my $r (@out) {
        for my $f (grep { !$_->is_control_field } $r->fields) {
            for my $sub ($f->subfields) {
                my $text = $sub->[1];
                push @kept, $f->tag . " \$$sub->[0] $text"
                    if $text =~ /^\s*[\w.+-]+@[\w-]+(\.[\w-]+)+\s*$/;
            }
        }
    }
    printf "%-18s %8.1f%% %7d %7d %7d %6d %9d\n", $name, $share, scalar @isis, $missing, $bad,
        $lint_count, scalar @kept;
    fault("$name: ", sprintf('%.1f', $share), " % of the field occurrences agree, under 85 %: ",
          join('; ', @differing)) if $share < 85;
    fault("$name: $missing records with a title have no 245") if $missing;
    fault("$name: personal data not dropped: @kept") if @kept;
}
exit(@faults ? 1 : 0);

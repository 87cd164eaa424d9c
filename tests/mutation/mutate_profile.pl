#!/usr/bin/perl
# Writes a damaged copy of a profile: the seed picks one to three damages among texts of
# random bytes in a rule's prefix, suffix or separator, in an added subfield (+b=...), in
# the code tables and in articles, a byte order mark, CR or CR LF line ends, the file saved
# in Latin-1, control bytes, a very long line, bytes changed anywhere and a quotation mark
# left open. Prints what it did, on one line.
#   mutate_profile.pl SEED PROFILE OUT
use strict;
use warnings;

my ($seed, $from, $to) = @ARGV;
die "usage: mutate_profile.pl SEED PROFILE OUT\n" unless defined $to;
srand($seed);
open(my $in, '<:raw', $from) or die "mutate_profile.pl: cannot read $from: $!\n";
my @lines = split /(?<=\n)/, do { local $/; <$in> };
close $in;

sub pick { return $_[int(rand(@_))] }

# Half the seeds put in texts that a profile may hold (well-formed UTF-8 without controls,
# noncharacters included), so that they reach the records; the others any bytes.
my $fit = rand() < 0.5;

# One piece of text of the kinds a careless editor or a damaged disk puts in.
sub piece {
    my $kind = $fit ? pick(0 .. 4, 8, 9, 11, 12) : int(rand(14));
    return pick(' ', '#', '^', '=', '\\', '$', '|', "'") if $fit && $kind == 4;
    return $fit ? pick(grep { $_ ne '"' } map { chr } 0x21 .. 0x7E) : chr(0x21 + int(rand(94)))
        if $kind <= 3;                                                  # printable ASCII
    return pick(' ', '"', '#', '^', '=', '\\', '$', '|', "'", "\t") if $kind == 4;
    return chr(int(rand(32))) if $kind == 5;                             # C0, separators too
    return pick("\x7F", "\xC2" . chr(0x80 + int(rand(32)))) if $kind == 6; # DEL, C1
    return chr(0x80 + int(rand(128))) if $kind == 7;                     # a lone Latin-1 byte
    return pick("\xC3\xA9", "\xC3\xB1", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\xD0\x96")
        if $kind == 8;                                                  # well-formed UTF-8
    return pick("\xEF\xBF\xBF", "\xEF\xBF\xBE", "\xEF\xB7\x90", "\xF4\x8F\xBF\xBF")
        if $kind == 9;                                                  # noncharacters
    return pick("\xED\xA0\x80", "\xED\xBF\xBF", "\xC0\xAF", "\xE2\x82", "\xF8\x88\x80\x80\x80",
                "\xF4\x90\x80\x80")
        if $kind == 10;                               # surrogates, overlong, cut, too large
    return pick("\xEF\xBB\xBF", "\xE2\x80\x8B", "\xE2\x80\xA8", "\xC2\xA0", "\xCC\x81")
        if $kind == 11;
    return pick('{U+0000}', '{U+FFFF}', '&#0;', '%00', '\\x00') if $kind == 12;
    return pick("\n", "\r", "\r\n");                                     # a line end
}

sub noise {
    my ($most) = @_;
    my $text = '';
    $text .= piece() for 1 .. 1 + int(rand($most // 6));
    return $text;
}

sub quoted { return rand() < 0.7 ? '"' . $_[0] . '"' : $_[0] }

# The lines that map an ISIS field: a number or "*", then a MARC tag or "=" or "drop".
sub rule_lines { return grep { $lines[$_] =~ /^\s*(\d+|\*)\s+\S/ } 0 .. $#lines }

sub add_to_rule {
    my ($option) = @_;
    my @rules = rule_lines();
    if (!@rules) {
        push @lines, "10 500 $option\n";
        return;
    }
    my $at = pick(@rules);
    my $line = $lines[$at];
    my $end = $line =~ s/(\r?\n)$// ? $1 : "\n";
    $line =~ s/\s+#\s.*$//;
    $lines[$at] = "$line $option$end";
}

sub insert_line {
    my ($line) = @_;
    splice(@lines, int(rand(@lines + 1)), 0, "$line\n");
}

my @did;
my %damage = (
    prefix => sub {
        my $option = pick('prefix', 'suffix', 'separator');
        add_to_rule("$option=" . quoted(noise()));
        push @did, $option;
    },
    added => sub {
        my $code = rand() < 0.8 ? pick('a' .. 'z', '0' .. '9') : piece();
        add_to_rule("+$code=" . quoted(noise()));
        push @did, 'added';
    },
    code => sub {
        my $table = pick('language', 'place', 'relator', 'place', 'language');
        my @codes = grep { $lines[$_] =~ /^code / } 0 .. $#lines;
        if (@codes && rand() < 0.4) {
            my $at = pick(@codes);
            $lines[$at] =~ s{(\S+)(\r?\n)?$}{$1 . noise(3) . ($2 // '')}e;
            push @did, 'code-changed';
            return;
        }
        my $key = rand() < 0.5 ? pick('Pt', 'En', 'Paris', '"Sao Paulo"', 'AR') : quoted(noise());
        my $value = rand() < 0.3 ? pick('por', 'eng', 'bl', 'xxu', 'enk') : quoted(noise(4));
        insert_line("code $table $key $value");
        push @did, "code-$table";
    },
    articles => sub {
        my @words = map { rand() < 0.5 ? pick('The', 'La', "L'", 'Os') : quoted(noise(4)) }
            1 .. 1 + int(rand(5));
        unshift @words, pick('por', 'eng', 'spa', quoted(noise(3))) if rand() < 0.5;
        insert_line(join(' ', 'articles', @words));
        push @did, 'articles';
    },
    bom => sub {
        if (rand() < 0.8) {
            $lines[0] = "\xEF\xBB\xBF" . ($lines[0] // '');
        } else {
            insert_line("\xEF\xBB\xBF" . pick('name x', '# mark', ''));
        }
        push @did, 'bom';
    },
    ends => sub {
        my $end = pick("\r", "\r\n", 'mixed');
        for (@lines) {
            my $this = $end eq 'mixed' ? pick("\r", "\r\n", "\n") : $end;
            s/\r?\n$/$this/;
        }
        push @did, $end eq "\r" ? 'cr' : $end eq "\r\n" ? 'crlf' : 'mixed-ends';
    },
    latin1 => sub {
        for (@lines) {
            utf8::decode(my $text = $_) or next;
            $_ = join('', map { ord($_) < 256 ? chr(ord($_)) : '?' } split //, $text);
        }
        add_to_rule('prefix=' . quoted(pick("caf\xE9 ", "\xC1", "n\xBA ")));
        push @did, 'latin1';
    },
    control => sub {
        my $at = int(rand(@lines));
        my $line = $lines[$at] // '';
        my $column = int(rand(length($line) + 1));
        substr($line, $column, 0) = pick("\x00", "\x01", "\x1A", "\x1B", "\x1D", "\x1E", "\x1F",
                                         "\x7F", "\xC2\x85", "\x0B", "\x0C");
        $lines[$at] = $line;
        push @did, 'control';
    },
    long => sub {
        my $length = pick(5_000, 70_000, 100_000, 1_000_000, 3_000_000, 4_500_000);
        my $text = 'x' x $length;
        my $what = pick('comment', 'prefix', 'articles', 'code');
        if ($what eq 'comment') {
            insert_line("# $text");
        } elsif ($what eq 'prefix') {
            add_to_rule("prefix=\"$text\"");
        } elsif ($what eq 'articles') {
            insert_line('articles ' . join(' ', ('Le') x ($length / 3)));
        } else {
            insert_line("code place $text xx");
        }
        push @did, "long-$what-$length";
    },
    flip => sub {
        my $text = join('', @lines);
        for (1 .. 1 + int(rand(4))) {
            last unless length $text;
            substr($text, int(rand(length $text)), 1) = chr(int(rand(256)));
        }
        @lines = split /(?<=\n)/, $text;
        push @did, 'flip';
    },
    quote => sub {
        add_to_rule(pick('prefix="', '+b="abc', '"', 'suffix=x"y'));
        push @did, 'quote';
    },
);
my @kinds = grep { !$fit || !/^(control|latin1|flip|quote)$/ } sort keys %damage;
$damage{ pick(@kinds) }->() for 1 .. 1 + int(rand(3));
open(my $out, '>:raw', $to) or die "mutate_profile.pl: cannot write $to: $!\n";
print $out @lines;
close $out or die "mutate_profile.pl: cannot write $to: $!\n";
print join(' ', @did), "\n";

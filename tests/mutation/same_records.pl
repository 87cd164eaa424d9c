#!/usr/bin/perl
# Holds MARC 21 XML against the ISO 2709 file written from the same input: the same
# records, leaders, tags, indicators and subfields, read by MARC::Record. XML carries no
# controls but tab, CR and LF, nor U+FFFE and U+FFFF, so those of the ISO 2709 texts count
# as U+FFFD; field 005 holds the time of each conversion and is left out.
#   same_records.pl ISO_FILE XML_FILE
# Prints the first difference and exits 1, or exits 0.
use strict;
use warnings;
use Encode qw(decode_utf8 encode_utf8 is_utf8);
use MARC::File::USMARC;
use MARC::File::XML (BinaryEncoding => 'utf8', RecordFormat => 'USMARC');

# A text as XML can hold it, as UTF-8 bytes.
sub as_xml_holds {
    my ($text, $from_iso) = @_;
    $text = encode_utf8($text) if is_utf8($text);
    $text =~ s/[\x00-\x08\x0B\x0C\x0E-\x1F]|\xEF\xBF[\xBE\xBF]/\xEF\xBF\xBD/g if $from_iso;
    return $text;
}

# Each record as lines: the leader, then one line per field but 005.
sub lines_of {
    my ($record, $from_iso) = @_;
    my @lines = ('LDR ' . as_xml_holds($record->leader(), $from_iso));
    for my $field ($record->fields()) {
        next if $field->tag() eq '005';
        my $line = $field->tag() . ' ';
        if ($field->is_control_field()) {
            $line .= as_xml_holds($field->data(), $from_iso);
        } else {
            $line .= $field->indicator(1) . $field->indicator(2);
            $line .= '$' . $_->[0] . as_xml_holds($_->[1], $from_iso) for $field->subfields();
        }
        push @lines, $line;
    }
    return @lines;
}

my ($iso_file, $xml_file) = @ARGV;
my @warnings;
local $SIG{__WARN__} = sub { push @warnings, $_[0] };
my $iso = MARC::File::USMARC->in($iso_file) or die "cannot open $iso_file\n";
my $xml = MARC::File::XML->in($xml_file) or die "cannot open $xml_file\n";
for (my $n = 1;; ++$n) {
    my $a = $iso->next();
    my $b = $xml->next();
    last if !$a && !$b;
    if (!$a || !$b) {
        print "record $n is only in the ", ($a ? 'ISO 2709 file' : 'XML'), "\n";
        exit 1;
    }
    my @a = lines_of($a, 1);
    my @b = lines_of($b, 0);
    for my $i (0 .. ($#a > $#b ? $#a : $#b)) {
        my $x = $a[$i] // '(none)';
        my $y = $b[$i] // '(none)';
        next if $x eq $y;
        print "record $n: ISO 2709 \"$x\", XML \"$y\"\n";
        exit 1;
    }
}
if (@warnings) {
    print "warning: $warnings[0]";
    exit 1;
}
exit 0;

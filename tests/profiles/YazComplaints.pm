# What yaz-marcdump finds wrong in a file of MARC 21 records, for the profile scripts.
package YazComplaints;

use strict;
use warnings;
use Exporter 'import';

our @EXPORT = qw(yaz_installed yaz_complaints);

my $installed = grep { -x "$_/yaz-marcdump" } split /:/, $ENV{PATH};

sub yaz_installed { return $installed }

# yaz-marcdump writes what it finds wrong as lines in brackets; none when it is not installed.
sub yaz_complaints {
    my ($path) = @_;
    return () unless $installed;
    open(my $dump, '-|', 'yaz-marcdump', '-i', 'marc', '-o', 'line', $path) or die "yaz: $!\n";
    my @complaints = grep { /^\(/ } <$dump>;
    close $dump;
    return @complaints;
}

1;

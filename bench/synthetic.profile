# A profile for the synthetic export of make-export (tags 10 to 190): every kind of rule
# once, so that bench/records.sh measures the mapping at work.
name synthetic
leader 05 nam
date 40^c
language 60
require 245
10      245         ind1=main ind2=nonfiling subtitle
20      100/700     ind1=name
30      110/710     ind1=2
40      260         ^a=a ^b=b ^c=c
50      300
60      041         into language
70      653         keywords
80      500
90      773         into ind1=0 ^a=t
100     773         into ind1=0 ^a=g prefix="v. "
110     520         ind1=3
120     650         ind2=7 ^d=x +2=local
130     856         ind1=4 ind2=0 ^a=u entities
140     drop
150     100/700     ind1=name ^b=u ^c=u ^d=u merge=u

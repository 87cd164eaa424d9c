# ODDS: the document requests of a notarial library (ABCD's example database "odds").
# Each record is a reader's request for a document: an article of a journal (level "as"),
# a chapter of a book (level "am" with a chapter title in 12), or a book. Only what
# describes the document is converted; who asked for it (name, ID number, telephone,
# e-mail, category) and how the request was handled stay out of the catalogue.
#
#   veldra-convert --records --profile profiles/examples/odds.profile odds.iso odds.mrc
#
# Replace UY-MoAEU with your library's MARC organization code.
name odds
unmapped drop
require 245

# The record's type: ISIS 6, the bibliographic level.
type 6
# Leader/06-07: language material; a part of a serial, a part of a book, a book.
table level as ab
table level am aa
table level amc am
set leader/06 from 6 table level
# A request that names no part (no 12) is for the whole book.
set leader/07 m when=!12
set leader/17 7
set 008/15 uy_
set 008/35 spa
date 64
articles El La Los Las Lo Un Una

1 001
# The article or chapter: its author and title.
10 100/700 ind1=name
12 245 ind1=main ind2=nonfiling
# A book: 18 is its title and 16 its author; for a chapter they name the book (773).
16 100/700 ind1=name when=!12
18 245 ind1=main ind2=nonfiling when=!12
compose 773 16=a 18=t 65=b 64=d 20=g"p. " 21=g"-" ind1=0 when=12 when=18
# A journal's article: the journal, its volume, number and the pages.
compose 773 30=t 64=d 31=g"v. " 32=g", n. " 20=g", p. " 21=g"-" ind1=0 when=30
65 250 when=!12
64 260 ^a=c when=!12
530 653 ind1=_ ind2=_

add 040 $aUY-MoAEU $bspa $cUY-MoAEU
add 590 "$aConverted from the ODDS document requests of the library."

# LILACS (BIREME's health-sciences literature database) as MARC 21 bibliographic records:
# each record a journal article, its journal in 773.
# Copy this file and edit it for a database of your own; the format is in doc/profiles.md
# (installed: /usr/share/doc/veldra/profiles.md).
name lilacs

# Articles: language material, serial component part. Encoding level unknown, ISBD
# punctuation included.
leader 05 nab
leader 17 ui

# 008: date 1 from the normalised date of publication (20090000), the language of the
# text, the country of publication; 21, the kind of continuing resource the article is in,
# from 113 ("p": a periodical).
date 65
language 40
place 67
fixed 21 113

# Titles are not marked for filing: these leading words do not file in titles of their
# language. The record's languages (of the text, 40, and of the abstracts, 41) pick the
# lists: the first title is often in English, the text in Portuguese.
articles por O A Os As Um Uma Uns Umas
articles spa El La Lo Los Las Un Una Unos Unas
articles eng The A An
articles fre Le La Les L' Un Une

require 245

# ISIS  MARC 21     indicators, subfields and text rules
1       040         ^a=a                                       # cooperating centre
2       001                                                    # identification number
8       856         ind1=4 ind2=0 ^a=- ^i=u ^l=y entities      # electronic address
10      100/700     ind1=name ^1=u ^2=u ^3=u ^p=u ^c=u merge=u ^r=e   # authors, affiliations in $u, their part in $e
12      245/246     ind1=main ind2=nonfiling rest-ind1=3 rest-ind2=1 ^i=- subtitle   # title, then its other languages
13      242         ind1=0 ind2=nonfiling +y=eng               # title in English
30      773         into ind1=0 ^a=t                           # journal title
31      773         into ind1=0 ^a=g merge=g prefix="v. "      # volume
32      773         into ind1=0 ^a=g merge=g prefix="n. "      # issue
64      773         into ind1=0 ^a=g merge=g separator=" " prefix="(" suffix=")"   # date: "v. 3, n. 4 (dezembro/2009)"
35      773         into ind1=0 ^a=x                           # ISSN
38      300         into ^a=b merge=b                          # illustrations, tables, graphs
40      041         into language                              # language of the text
41      041         into ^a=b language                         # language of the abstract
67      044         ^a=c                                       # country of publication (ISO code)
72      504         ^a=b                                       # number of references
83      520         ind1=3                                     # abstract
85      653         keywords                                   # keywords
87      650         ind2=7 ^s=x +2=decs                        # primary descriptors (DeCS)
88      650         ind2=7 ^s=x +2=decs                        # secondary descriptors (DeCS)

# The author's part in the work (10^r) as a relator term.
code relator edt editor
code relator com compiler
code relator coord coordinator
code relator org organizer

# MARC country codes for the ISO codes of field 67.
code place AR ag
code place BO bo
code place BR bl
code place CL cl
code place CO ck
code place CR cr
code place CU cu
code place DO dr
code place EC ec
code place SV es
code place GT gt
code place HT ht
code place HN ho
code place JM jm
code place MX mx
code place NI nq
code place PA pn
code place PY py
code place PE pe
code place PR pr
code place TT tr
code place UY uy
code place VE ve
code place US xxu
code place CA xxc
code place ES sp
code place PT po
code place FR fr
code place GB xxk
code place DE gw
code place IT it
code place CH sz
code place NL ne
code place BE be

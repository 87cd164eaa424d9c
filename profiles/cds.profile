# The CDS sample database of CDS/ISIS, as MARC 21 bibliographic records.
# Copy this file and edit it for a database of your own; the format is in doc/profiles.md
# (installed: /usr/share/doc/veldra/profiles.md).
name cds

# Monographs and papers in them: language material, monograph (a paper is made a component
# part below). Encoding level unknown, ISBD punctuation included.
leader 05 nam
leader 17 ui

# A paper in a proceedings volume names the volume in 44, and its pages in 30 ("p. 211-224"):
# it is a component part (leader/07 a), the volume in 773 $t and the pages in $g.
host 44 30^a

# 008: date 1 from the year of the imprint, the place from the imprint's place through the
# table at the end. The records name no language.
date 26^c
place 26^a

# Titles in 24 mark their leading articles ("<The> Controlled climate"). The records name no
# language, so one list serves the three of the database (English, French, Spanish): these
# words do not file when they lead an unmarked title. "A" is not among them: it leads French
# titles as a preposition ("A propos de").
articles The An Le La Les L' Un Une El Los Las Una

# A record without a title is not a catalogue record (the database's empty templates).
require 245

# The main entry is the first of 12, 70, 71 and 72 the record has, as the database's field
# definitions order them: a conference as author (12) before personal authors.
# ISIS  MARC 21     indicators, subfields and text rules
12      111/711     ind1=2 ^n=n ^p=c ^d=d                      # conference main entry
24      245         ind1=main ind2=nonfiling subtitle          # title
25      250                                                    # edition
26      260         ^a=a ^b=b ^c=c                             # imprint: place, publisher, date
30      300         ^a=a ^b=b ^c=c                             # collation: pages, illustrations, size
44      490         ind1=0                                     # series (the volume a paper is in: 773)
50      500                                                    # notes
69      653         keywords secondary=" - "                   # descriptors: primary, " - ", secondary
70      100/700     ind1=name                                  # personal authors, the first the main entry
71      110/710     ind1=2                                     # corporate bodies
72      111/711     ind1=2 ^n=n ^p=c ^d=d                      # meetings: number, place, date
74      740         ind1=0                                     # other titles
76      246         ind1=3 ind2=1 ^z=- subtitle                # the title in another language (parallel title)
999     001                                                    # the record's MFN, where the export carries it

# MARC country codes for the places of the imprints (26^a): the city, or the state or country
# after its comma ("Lansing, Mich.").
code place Paris fr
code place Genève sz
code place Geneva sz
code place Rome it
code place Madrid sp
code place Prague xr
code place Stockholm sw
code place Thessaloniki gr
code place Bruxelles be
code place Brussels be
code place Amsterdam ne
code place London enk
code place Oxford enk
code place Eng. enk
code place Bangkok th
code place Bombay ii
code place Lusaka za
code place "Sao Paulo" bl
code place "São Paulo" bl
code place "La Paz" bo
code place Hawthorn vra
code place Ontario onc
code place "New York" nyu
code place Washington dcu
code place Berkeley cau
code place Calif. cau
code place Urbana ilu
code place Ames iau
code place Albany nyu
code place "Ann Arbor" miu
code place Mich. miu
code place Or. oru
code place Alaska aku
code place N.J. nju

# The CDS sample database of CDS/ISIS, as MARC 21 bibliographic records.
# Copy this file and edit it for a database of your own; the format is in doc/profiles.md
# (installed: /usr/share/doc/veldra/profiles.md).
name cds

# Monographs and papers in them: language material, monograph. Encoding level unknown,
# ISBD punctuation included.
leader 05 nam
leader 17 ui

# 008: date 1 from the year of the imprint.
date 26^c

# Titles in 24 mark their leading articles ("<The> Controlled climate"); those in 76 (in
# French, Spanish or English) do not: these words do not file when they lead an unmarked
# title. "A" is not among them: it leads French titles as a preposition ("A propos de").
articles The An Le La Les L' Un Une El Los Las Una

# A record without a title is not a catalogue record (the database's empty templates).
require 245

# ISIS  MARC 21     indicators, subfields and text rules
24      245         ind1=main ind2=nonfiling subtitle          # title
25      250                                                    # edition
26      260         ^a=a ^b=b ^c=c                             # imprint: place, publisher, date
30      300         ^a=a ^b=b ^c=c                             # collation: pages, illustrations, size
44      490         ind1=0                                     # series, or the volume a paper is in
50      500                                                    # notes
69      653         keywords                                   # descriptors: one 653 per term
70      100/700     ind1=name                                  # personal authors, the first the main entry
71      110/710     ind1=2                                     # corporate bodies
72      111/711     ind1=2 ^n=n ^p=c ^d=d                      # meetings: number, place, date
12      111/711     ind1=2 ^n=n ^p=c ^d=d                      # meetings as authors
74      740         ind1=0                                     # other titles
76      242         ind1=0 ind2=nonfiling ^z=y                 # title in another language, its code in ^z
999     001                                                    # the record's MFN, where the export carries it

# ISIS databases that already hold MARC 21 bibliographic data (such as ABCD's "marcuni"):
# the tags are kept, the indicators are the first two characters of each field's text, and
# the text is left as it is (its punctuation, markup and blanks are the cataloguer's: the
# blanks of an LCCN in 010 are part of it). A "#" in the indicators, in 006-008 and in the
# leader cells is a blank; an 008 whose date entered is no six digits gets the conversion date.
name marc
indicators text
punctuation off
markup off
trim off

# ABCD keeps the leader's cells in fields 3005 to 3019, one character each: 3005 the record
# status, 3006 the type of record, 3007 the bibliographic level, 3008 the type of control,
# 3017 the encoding level, 3018 the cataloguing form (3009 the character coding and 3010 to
# 3016, which record mode computes, are taken and not written). An ISO export cuts them to
# 300 and 301, whose one-character occurrences fill the same cells.
leader-cells 3005 05
leader-cells 3006 06
leader-cells 3007 07
leader-cells 3008 08
leader-cells 3009 09
leader-cells 3010 10
leader-cells 3011 11
leader-cells 3012 12
leader-cells 3013 13
leader-cells 3014 14
leader-cells 3015 15
leader-cells 3016 16
leader-cells 3017 17
leader-cells 3018 18
leader-cells 3019 19
leader-cells 300 05 06 07 08 09
leader-cells 301 17 18 19

# ABCD's marc database keeps each record's 008 in 3008 too, as its first field, beside the
# one-character leader/08 (the records that came from another system with the date entered
# in four digits, "0741s1987 ... por d"): it is the record's 008. An 8 that ABCD's worksheet
# wrote later into some of them (without their dates, "      s bl # #r        #opr") is a
# second 008, kept in 908. Other tags above 999 (ABCD's stamp of the operator and time in 1101) go
# to local fields as unmapped fields do.
3008 008

*       =

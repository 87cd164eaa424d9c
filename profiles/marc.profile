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

# ABCD keeps leader cells in fields 3005-3009 and 3017-3019, which an ISO export writes as
# 300 and 301: one-character occurrences of those fill the leader.
leader-cells 300 05 06 07 08 09
leader-cells 301 17 18 19

*       =

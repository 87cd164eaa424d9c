# DUBCORE: ABCD's example database of documents described in Dublin Core (ISIS 1 to 15),
# with the technical data of image files (50 to 66) and the repository's own fields (94 to
# 997). A cataloguer's reading of its four records: the Dublin Core elements go to their
# MARC 21 fields; the image's camera, resolution and position, the repository's record type,
# section, numbers and sizes stay local fields.
#
#   veldra-convert --records --profile profiles/examples/dubcore.profile dubcore.mst dubcore.mrc
name dubcore

# Documents and images of unknown kind: leader/06 "a" is what the records let one say of
# the text ones; nothing in them tells a level but a single item.
leader 05 nam
leader 17 u

# 008/07-10: the year of the element Date ("2021-10-06T14:38:00Z").
date 7
language 12

1       245         ind1=main ind2=nonfiling                   # Title
2       100/700     ind1=name                                  # Creator
3       653                                                    # Subject
4       520                                                    # Description
5       260         into ^a=b                                  # Publisher
6       700         ind1=name                                  # Contributors
7       260         into ^a=c                                  # Date
10      024         ind1=8                                     # Identifier
12      041         into language                              # Language
13      787         ind1=0 ^a=t                                # Relation
15      540                                                    # Rights Management
56      500                                                    # User Comment: a note on the image
94      653                                                    # Tags
95      856         ind1=4 ^a=u                                # HTML URL: where the document is shown
98      856         ind1=4 ^a=u                                # Document URL: the document itself
111     001                                                    # ID

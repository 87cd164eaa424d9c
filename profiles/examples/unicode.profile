# UNICODE: ABCD's test database of texts in several scripts: each record is one everyday
# phrase ("Good morning!") in English (ISIS 1), Amharic (2), Arabic in Latin letters (3),
# Arabic (4), Welsh (5), Sanskrit (6) and others (7). It is not a bibliographic database:
# the phrases are no titles and name no document, author or date.
#
# A cataloguer has nothing of a catalogue to take from it. The reference keeps every field
# as a local field, so that its texts (the test of the conversion's decoding) come through
# as they are; the records have no 245 on purpose.
#
#   veldra-convert --records --profile profiles/examples/unicode.profile unicode.mst unicode.mrc
name unicode
unmapped local

# LOANOBJECTS: ABCD's example database of the copies a loan desk lends. It is not a
# bibliographic database: each record is one copy of a title of the catalogue, named by
# that title's control number (ISIS 1, the same in every copy of a title) and the catalogue
# it is in (10, "marc"), with the copy's inventory number, library, branch, type of object,
# volume and tome in 959 (^i ^l ^b ^o ^v ^t) and the date it was added (980).
#
# A cataloguer does not make a MARC 21 bibliographic record of a copy: a copy has no title
# of its own, and two copies of one title would share one 001. Copies belong in holdings
# data (852 $a library $b branch $p inventory number) beside the title's record, which a
# conversion of these records alone cannot reach. So the reference keeps every field as a
# local field (1 as 901, 959 as 959), for a holdings load to take from there; the records
# come out without a 245 on purpose.
#
#   veldra-convert --records --profile profiles/examples/loanobjects.profile loanobjects.mst loanobjects.mrc
name loanobjects
unmapped local

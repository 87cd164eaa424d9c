# STOCK: ABCD's example of a stock check: each record is one copy found on the shelves, by
# its barcode (ISIS 1), when it was checked and by whom (2, ^o the time, ^d the operator),
# and the control number of its title when known (3). It is not a bibliographic database:
# there is no title, author or date of a document in it.
#
# A cataloguer keeps a stock check with the copies' holdings, not in the catalogue's
# bibliographic records. The reference keeps every field as a local field; the records
# have no 245 on purpose.
#
#   veldra-convert --records --profile profiles/examples/stock.profile stock.mst stock.mrc
name stock
unmapped local

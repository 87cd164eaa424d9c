# SERVERS: ABCD's list of the remote catalogues its search window can ask (ISIS 1 the
# catalogue's name, 2 its host, 3 its port, 4 its database, 5 whether it speaks UTF-8). It
# is not a bibliographic database: a record names a server, not a document, and has no
# title, author or date of anything catalogued.
#
# A cataloguer does not catalogue a library's list of servers; were one described as an
# online resource, its host and port would go to one 856 of a record made by hand. The
# reference keeps every field as a local field (1 as 901, 2 as 902, ...), so that the list
# survives a conversion of all of ABCD's databases; the records have no 245 on purpose.
#
#   veldra-convert --records --profile profiles/examples/servers.profile servers.mst servers.mrc
name servers
unmapped local

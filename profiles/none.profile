# No mapping: every field keeps the tag it has in the ISIS database, as record mode writes
# it without a profile.
name none
map off

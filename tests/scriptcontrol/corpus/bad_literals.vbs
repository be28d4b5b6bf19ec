x = &HFFFFFFFFF
y = 1e999
z = #99/99/99#

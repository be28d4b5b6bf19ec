a = Array(1, , 3)
ReDim Preserve a(1000)
x = a(1)(2)
Set d = CreateObject("Scripting.Dictionary")
d("k") = d

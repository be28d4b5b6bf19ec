Sub A(ByRef a(), ByVal b)
 a(0) = b
End Sub
Dim z(1)
A z, 5
Sub Main
 Erase z
 ReDim z(-1)
End Sub

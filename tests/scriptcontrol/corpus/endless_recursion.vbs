Function F(n)
 F = F(n + 1)
End Function
Sub Main
 F 1
End Sub

Sub Main
 On Error Resume Next
 Do
  x = 1 / 0
 Loop
End Sub

Select Case 1
Case Is
End Select
With
.x = 1
End With

If x Then
For i = 1 To 3
Do
While 1

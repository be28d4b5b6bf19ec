Sub Main
  MC.SendCommand "EN"
  r = MC.WaitAnswer(100, 0)
  If r = "" Then Exit Sub
End Sub

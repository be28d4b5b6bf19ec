<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Dialogs</name>
    <message>
        <source>%1 ist bereits vorhanden.
Möchten Sie die Datei ersetzen?</source>
        <translation>%1 already exists.
Do you want to replace it?</translation>
    </message>
</context>
<context>
    <name>FileRead</name>
    <message>
        <source>%1 Bytes</source>
        <translation>%1 bytes</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; ist zu groß: mehr als %2.</source>
        <translation>The file &quot;%1&quot; is too large: more than %2.</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; kann nicht gelesen werden: %2</source>
        <translation>The file &quot;%1&quot; cannot be read: %2</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; kann nicht gelesen werden: Es ist ein Verzeichnis.</source>
        <translation>The file &quot;%1&quot; cannot be read: it is a folder.</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; kann nicht gelesen werden: Es ist keine gewöhnliche Datei (ein Gerät, eine FIFO oder ein Socket).</source>
        <translation>The file &quot;%1&quot; cannot be read: it is no regular file (a device, a FIFO or a socket).</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <source>Es ist ein Verzeichnis.</source>
        <translation>It is a folder.</translation>
    </message>
    <message>
        <source>Es ist keine gewöhnliche Datei (ein Gerät, eine FIFO oder ein Socket).</source>
        <translation>It is no regular file (a device, a FIFO or a socket).</translation>
    </message>
    <message>
        <source>Es ist größer als %1 MB.</source>
        <translation>It is larger than %1 MB.</translation>
    </message>
    <message>
        <source>Das Sprachmodul %1 kann nicht gelesen werden: %2</source>
        <translation>The language module %1 cannot be read: %2</translation>
    </message>
</context>
<context>
    <name>ProgramFile</name>
    <message>
        <source>Datei %1 kann nicht geöffnet werden: Es ist ein Verzeichnis.</source>
        <translation>File %1 cannot be opened: it is a folder.</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht geöffnet werden: Es ist keine gewöhnliche Datei (ein Gerät, eine FIFO oder ein Socket).</source>
        <translation>File %1 cannot be opened: it is no regular file (a device, a FIFO or a socket).</translation>
    </message>
    <message>
        <source>Datei %1 ist zu groß für das Dateifenster (mehr als %2 MB).</source>
        <translation>File %1 is too large for the file window (more than %2 MB).</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht geöffnet werden: %2</source>
        <translation>File %1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>Datei %1 wurde nicht gespeichert: Zeile %2 enthält Zeichen, die in einer 8-Bit-Textdatei nicht gespeichert werden können.</source>
        <translation>File %1 was not saved: line %2 holds characters that an 8-bit text file cannot hold.</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht geschrieben werden: Zugriff verweigert.</source>
        <translation>File %1 cannot be written: access denied.</translation>
    </message>
    <message>
        <source>Datei %1 wurde nicht gespeichert: Der Text würde beim nächsten Öffnen nicht so gelesen, wie er hier steht (Zeilenumbruch in einer Zeile, oder die erste Zeile beginnt mit den Zeichen einer UTF-8-Kennung).</source>
        <translation>File %1 was not saved: the text would not read back as it stands here (a line break within a line, or the first line begins with the characters of a UTF-8 mark).</translation>
    </message>
    <message>
        <source>Datei %1 kann nicht geschrieben werden: %2</source>
        <translation>File %1 cannot be written: %2</translation>
    </message>
</context>
<context>
    <name>SerialDevices</name>
    <message>
        <source>Das Gerät %1 ist nicht vorhanden (entfernt oder nicht angeschlossen).</source>
        <translation>The device %1 is not present (removed or not plugged in).</translation>
    </message>
    <message>
        <source>Keine Berechtigung für %1: das Gerät gehört der Gruppe &quot;%2&quot;, der Benutzer muss Mitglied dieser Gruppe sein.</source>
        <translation>No permission for %1: the device belongs to the group &quot;%2&quot;; the user must be a member of that group.</translation>
    </message>
    <message>
        <source>%1 wird von einem anderen Programm benutzt.</source>
        <translation>%1 is in use by another program.</translation>
    </message>
    <message>
        <source>%1 kann nicht geöffnet werden: %2</source>
        <translation>%1 cannot be opened: %2</translation>
    </message>
    <message>
        <source>%1 ist keine serielle Schnittstelle.</source>
        <translation>%1 is not a serial port.</translation>
    </message>
    <message>
        <source>%1 ist belegt von &quot;%2&quot; (PID %3).</source>
        <translation>%1 is held by &quot;%2&quot; (PID %3).</translation>
    </message>
    <message>
        <source>COM%1 ist keinem Gerät zugeordnet (kein Eintrag &quot;com%1&quot; in %2).</source>
        <translation>COM%1 is bound to no device (no entry &quot;com%1&quot; in %2).</translation>
    </message>
</context>
<context>
    <name>TAboutForm</name>
    <message>
        <source>Info über Axiscope</source>
        <translation>About Axiscope</translation>
    </message>
    <message>
        <source>Version 4</source>
        <translation>Version 4</translation>
    </message>
    <message>
        <source>KESTROWAN Antriebstechnik – Werkzeug für Inbetriebnahme und Service</source>
        <translation>KESTROWAN drive technology – a tool for commissioning and service</translation>
    </message>
    <message>
        <source>Bedien- und Konfigurationsprogramm für KESTROWAN Motion Controller und Ansteuerungen</source>
        <translation>Operating and configuration program for KESTROWAN motion controllers and drives</translation>
    </message>
    <message>
        <source>Datei</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TAutomationServer</name>
    <message>
        <source>In dieser Anwendung sind noch Automatisierungsobjekte aktiv. Andere Programme können noch Verweise auf diese Objekte halten; wird die Anwendung jetzt beendet, können diese Programme fehlschlagen.

Wollen Sie die Anwendung trotzdem beenden?</source>
        <translation>There are still active automation objects in this application. Other programs may still hold references to them; if the application is closed now, those programs may fail.

Do you want to close the application all the same?</translation>
    </message>
</context>
<context>
    <name>TBindPortForm</name>
    <message>
        <source>Schnittstelle zuordnen</source>
        <translation>Bind port</translation>
    </message>
    <message>
        <source>Zuordnen</source>
        <translation>Bind</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>COM%1 mit diesem Gerät verbinden:</source>
        <translation>Connect COM%1 to this device:</translation>
    </message>
    <message>
        <source>
Kein serielles Gerät vorhanden.</source>
        <translation>
No serial device present.</translation>
    </message>
</context>
<context>
    <name>TConnectionsForm</name>
    <message>
        <source>Verbindungen</source>
        <translation>Connections</translation>
    </message>
    <message>
        <source>Serielle Schnittstelle</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>CAN</source>
        <translation>CAN</translation>
    </message>
    <message>
        <source>USB</source>
        <translation>USB</translation>
    </message>
    <message>
        <source>Hinzufügen</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Interface Plug-in:</source>
        <translation>Interface plug-in:</translation>
    </message>
    <message>
        <source>Protokoll Plug-in:</source>
        <translation>Protocol plug-in:</translation>
    </message>
    <message>
        <source>Übertragungsrate:</source>
        <translation>Bit rate:</translation>
    </message>
    <message>
        <source>KBaud</source>
        <translation>KBaud</translation>
    </message>
    <message>
        <source>Baud</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>Scan-Bereich:</source>
        <translation>Scan range:</translation>
    </message>
    <message>
        <source>bis</source>
        <translation>to</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
</context>
<context>
    <name>TControllerList</name>
    <message>
        <source>Die Datei &quot;%1&quot; kann nicht geöffnet werden: %2</source>
        <translation>The file &quot;%1&quot; cannot be opened: %2</translation>
    </message>
</context>
<context>
    <name>TControllerTyp</name>
    <message>
        <source>Knotenstatus abfragen</source>
        <translation>Query node state</translation>
    </message>
    <message>
        <source>Regler-Tuning</source>
        <translation>Controller tuning</translation>
    </message>
    <message>
        <source>Assistent zur Optimierung der Reglerparameter</source>
        <translation>Wizard for optimising the controller parameters</translation>
    </message>
    <message>
        <source>Konfiguration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Trace-Fenster...</source>
        <translation>Trace window...</translation>
    </message>
    <message>
        <source>Grafische Analyse der Antriebsparameter</source>
        <translation>Graphical analysis of the drive parameters</translation>
    </message>
    <message>
        <source>Das Trace-Paket &quot;%1&quot; konnte nicht geladen werden.</source>
        <translation>The trace package &quot;%1&quot; could not be loaded.</translation>
    </message>
    <message>
        <source>Über&amp;tragung</source>
        <translation>&amp;Transfer</translation>
    </message>
    <message>
        <source>Programm auslesen</source>
        <translation>Upload program</translation>
    </message>
    <message>
        <source>Parameter auslesen</source>
        <translation>Upload parameters</translation>
    </message>
    <message>
        <source>Parameterdatei mit Programm auslesen</source>
        <translation>Upload parameter file with program</translation>
    </message>
    <message>
        <source>Programm senden</source>
        <translation>Send program</translation>
    </message>
    <message>
        <source>Parameter senden</source>
        <translation>Send parameters</translation>
    </message>
    <message>
        <source>Programm vergleichen</source>
        <translation>Compare program</translation>
    </message>
    <message>
        <source>Parameter vergleichen</source>
        <translation>Compare parameters</translation>
    </message>
    <message>
        <source>Parameterdatei vergleichen</source>
        <translation>Compare parameter file</translation>
    </message>
    <message>
        <source>Ist-Drehzahl</source>
        <translation>Actual speed</translation>
    </message>
    <message>
        <source>Soll-Drehzahl</source>
        <translation>Set speed</translation>
    </message>
    <message>
        <source>Strom</source>
        <translation>Current</translation>
    </message>
    <message>
        <source>Ist-Drehzahl ungefiltert</source>
        <translation>Actual speed unfiltered</translation>
    </message>
    <message>
        <source>Temperatur</source>
        <translation>Temperature</translation>
    </message>
    <message>
        <source>Abtastzähler</source>
        <translation>Sample counter</translation>
    </message>
    <message>
        <source>Ist-Position</source>
        <translation>Actual position</translation>
    </message>
    <message>
        <source>Soll-Position</source>
        <translation>Set position</translation>
    </message>
    <message>
        <source>keine</source>
        <translation>none</translation>
    </message>
    <message>
        <source>Bewegungsstart</source>
        <translation>Motion start</translation>
    </message>
    <message>
        <source>Position erreicht</source>
        <translation>Position reached</translation>
    </message>
</context>
<context>
    <name>TFileCopyAnim</name>
    <message>
        <source>Dateiübertragung</source>
        <translation>File transfer</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFindReplaceDialog</name>
    <message>
        <source>Suchen</source>
        <translation>Find</translation>
    </message>
    <message>
        <source>Ersetzen</source>
        <translation>Replace</translation>
    </message>
    <message>
        <source>Suchen &amp;nach:</source>
        <translation>Fi&amp;nd what:</translation>
    </message>
    <message>
        <source>Ersetzen &amp;durch:</source>
        <translation>Re&amp;place with:</translation>
    </message>
    <message>
        <source>Nur &amp;ganzes Wort suchen</source>
        <translation>Match &amp;whole word only</translation>
    </message>
    <message>
        <source>Groß-/Kleinschreibung &amp;beachten</source>
        <translation>Match &amp;case</translation>
    </message>
    <message>
        <source>&amp;Weitersuchen</source>
        <translation>&amp;Find Next</translation>
    </message>
    <message>
        <source>&amp;Ersetzen</source>
        <translation>&amp;Replace</translation>
    </message>
    <message>
        <source>&amp;Alle ersetzen</source>
        <translation>Replace &amp;All</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFormDownloadStarter</name>
    <message>
        <source>Firmware Update</source>
        <translation>Firmware Update</translation>
    </message>
    <message>
        <source>Firmware-Datei laden</source>
        <translation>Load firmware file</translation>
    </message>
    <message>
        <source>kompletter Firmware-Download</source>
        <translation>complete firmware download</translation>
    </message>
    <message>
        <source>Firmware-Update für ausgewählten Knoten %d an %s mit</source>
        <translation>Firmware update for the selected node %d on %s with</translation>
    </message>
    <message>
        <source>Stellen Sie sicher, dass der Antrieb momentan keine Fahraufträge ausführt und die Stromversorgung von PC und Steuerung während des gesamten Update-Vorgangs eingeschaltet bleibt!</source>
        <translation>Make sure that the drive is not executing any motion commands at the moment and that the power supply of PC and controller stays switched on during the whole update!</translation>
    </message>
    <message>
        <source>Download starten</source>
        <translation>Start download</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Firmware-Date laden</source>
        <translation>Load firmware file</translation>
    </message>
    <message>
        <source>Firmware-Dateien (*.s)|*.s|Alle Dateien (*.*)|*.*</source>
        <translation>Firmware files (*.s)|*.s|All files (*.*)|*.*</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; ist zu groß für den Download (%2 Bytes, höchstens %3)!</source>
        <translation>The file &quot;%1&quot; is too large for the download (%2 bytes, at most %3)!</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; kann nicht gelesen werden!</source>
        <translation>The file &quot;%1&quot; cannot be read!</translation>
    </message>
</context>
<context>
    <name>TFormOfflineController</name>
    <message>
        <source>Offline-Controllerauswahl</source>
        <translation>Offline controller choice</translation>
    </message>
    <message>
        <source>Gerätebezeichnung:</source>
        <translation>Device name:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Abbruch</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFormOptions</name>
    <message>
        <source>Patchwell konnte nicht gestartet werden:</source>
        <translation>Patchwell could not be started:</translation>
    </message>
    <message>
        <source>: keine gewöhnliche Datei</source>
        <translation>: not a regular file</translation>
    </message>
    <message>
        <source>: nicht ausführbar</source>
        <translation>: not executable</translation>
    </message>
    <message>
        <source>: kein Ordner</source>
        <translation>: not a folder</translation>
    </message>
    <message>
        <source>: der Start ist fehlgeschlagen</source>
        <translation>: the start failed</translation>
    </message>
    <message>
        <source>Optionen</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>Regelmäßig online nach Updates suchen</source>
        <translation>Look for updates online regularly</translation>
    </message>
    <message>
        <source>Patchwell manuell starten</source>
        <translation>Start Patchwell now</translation>
    </message>
    <message>
        <source>Passiv Modus (Axiscope führt selbständig keine Hintergrundabfragen aus - aktueller Betriebszustand kann nicht angezeigt werden)</source>
        <translation>Passive mode (Axiscope makes no background queries by itself - the current operating state cannot be shown)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Hilfe</source>
        <translation>&amp;Help</translation>
    </message>
</context>
<context>
    <name>TFrameCOM</name>
    <message>
        <source>(kein Gerät)</source>
        <translation>(no device)</translation>
    </message>
    <message>
        <source>Zuordnung entfernen</source>
        <translation>Remove the binding</translation>
    </message>
    <message>
        <source>Die Zuordnung von COM%1 wird beim OK entfernt.</source>
        <translation>The binding of COM%1 is removed on OK.</translation>
    </message>
    <message>
        <source>Bereit.</source>
        <translation>Ready.</translation>
    </message>
    <message>
        <source>Wird beim OK an COM%1 gebunden. </source>
        <translation>Is bound to COM%1 on OK. </translation>
    </message>
    <message>
        <source>Interface Plug-in:</source>
        <translation>Interface plug-in:</translation>
    </message>
    <message>
        <source>Protokoll Plug-in:</source>
        <translation>Protocol plug-in:</translation>
    </message>
    <message>
        <source>Übertragungsrate:</source>
        <translation>Bit rate:</translation>
    </message>
    <message>
        <source>Baud</source>
        <translation>Baud</translation>
    </message>
    <message>
        <source>Scan-Bereich:</source>
        <translation>Scan range:</translation>
    </message>
    <message>
        <source>bis</source>
        <translation>to</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>Gerät:</source>
        <translation>Device:</translation>
    </message>
</context>
<context>
    <name>TGainAssistForm</name>
    <message>
        <source>Achtung!</source>
        <translation>Attention!</translation>
    </message>
    <message>
        <source>Aktuelle Aufzeichnung löschen</source>
        <translation>Delete current recording</translation>
    </message>
    <message>
        <source>Analyse</source>
        <translation>Analysis</translation>
    </message>
    <message>
        <source>Anregelzeit:</source>
        <translation>Rise time:</translation>
    </message>
    <message>
        <source>Auf 0 setzten:</source>
        <translation>Set to 0:</translation>
    </message>
    <message>
        <source>Aus</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Ausregelzeit:</source>
        <translation>Settling time:</translation>
    </message>
    <message>
        <source>Auswertung</source>
        <translation>Evaluation</translation>
    </message>
    <message>
        <source>Blättern</source>
        <translation>Scroll</translation>
    </message>
    <message>
        <source>Dauer</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Drehzahl</source>
        <translation>Velocity</translation>
    </message>
    <message>
        <source>Drehzahlbereich</source>
        <translation>Velocity range</translation>
    </message>
    <message>
        <source>Drehzahlregler</source>
        <translation>Velocity controller</translation>
    </message>
    <message>
        <source>Drehzahlregler (POR):</source>
        <translation>Velocity controller (POR):</translation>
    </message>
    <message>
        <source>Ein</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Eine Sprungantwort</source>
        <translation>Single step response</translation>
    </message>
    <message>
        <source>Einstellung dauerhaft übernehmen</source>
        <translation>Apply setting permanently</translation>
    </message>
    <message>
        <source>Einstellungen</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Endstufe des Antriebs ausschalten</source>
        <translation>Switch off drive power stage</translation>
    </message>
    <message>
        <source>Endstufe des Antriebs einschalten</source>
        <translation>Switch on drive power stage</translation>
    </message>
    <message>
        <source>Endwert:</source>
        <translation>End value:</translation>
    </message>
    <message>
        <source>Halten:</source>
        <translation>Hold:</translation>
    </message>
    <message>
        <source>Hilfe</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Istposition</source>
        <translation>Actual position</translation>
    </message>
    <message>
        <source>Istposition </source>
        <translation>Actual position </translation>
    </message>
    <message>
        <source>Kontinuierlich</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>Lageregler</source>
        <translation>Position controller</translation>
    </message>
    <message>
        <source>Lageregler (PP):</source>
        <translation>Position controller (PP):</translation>
    </message>
    <message>
        <source>Maximaldrehzahl (SP)</source>
        <translation>Maximum velocity (SP)</translation>
    </message>
    <message>
        <source>Meldung nicht mehr anzeigen</source>
        <translation>Do not show this message again</translation>
    </message>
    <message>
        <source>Position </source>
        <translation>Position </translation>
    </message>
    <message>
        <source>Positionierung (relativ zur Istposition)</source>
        <translation>Positioning (relative to actual position)</translation>
    </message>
    <message>
        <source>Regler-Tuning-Assistent</source>
        <translation>Controller Tuning Assistant</translation>
    </message>
    <message>
        <source>Reglerverstärkung</source>
        <translation>Controller gain</translation>
    </message>
    <message>
        <source>Schließen</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Sequenz</source>
        <translation>Sequence</translation>
    </message>
    <message>
        <source>Sequenz beendet</source>
        <translation>Sequence finished</translation>
    </message>
    <message>
        <source>Sprungantwort</source>
        <translation>Step response</translation>
    </message>
    <message>
        <source>Startwert:</source>
        <translation>Start value:</translation>
    </message>
    <message>
        <source>Ungefilterte Ist-Drehzahl</source>
        <translation>Unfiltered actual velocity</translation>
    </message>
    <message>
        <source>Zeitraum zwischen Austritt aus dem Startkorridor und  Eintritt in den Zielkorridor.</source>
        <translation>Time between leaving the start corridor and  entering the target corridor.</translation>
    </message>
    <message>
        <source>Zeitraum zwischen Austritt aus dem Startkorridor und letztem Eintritt in den Zielkorridor.</source>
        <translation>Time between leaving the start corridor and the last entry into the target corridor.</translation>
    </message>
    <message>
        <source>Zielkorridor:</source>
        <translation>Target corridor:</translation>
    </message>
    <message>
        <source>kurz</source>
        <translation>short</translation>
    </message>
    <message>
        <source>lang</source>
        <translation>long</translation>
    </message>
    <message>
        <source>Übernehmen</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Überschwingweite:</source>
        <translation>Overshoot:</translation>
    </message>
    <message>
        <source>&amp;Abbrechen</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>Ja</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Nein</source>
        <translation>No</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Istwert</source>
        <translation>Actual value</translation>
    </message>
    <message>
        <source>Sollwert</source>
        <translation>Set point</translation>
    </message>
    <message>
        <source>Korridor</source>
        <translation>Corridor</translation>
    </message>
</context>
<context>
    <name>TMainForm</name>
    <message>
        <source>Die Einstellungen konnten nicht gespeichert werden.</source>
        <translation>The settings could not be saved.</translation>
    </message>
    <message>
        <source>KESTROWAN Axiscope 4</source>
        <translation>KESTROWAN Axiscope 4</translation>
    </message>
    <message>
        <source>K&amp;ommando eingeben:</source>
        <translation>Enter c&amp;ommand:</translation>
    </message>
    <message>
        <source>Senden</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Histor&amp;y</source>
        <translation>Histor&amp;y</translation>
    </message>
    <message>
        <source>Date&amp;i</source>
        <translation>F&amp;ile</translation>
    </message>
    <message>
        <source>&amp;Upload</source>
        <translation>&amp;Upload</translation>
    </message>
    <message>
        <source>Assistenten</source>
        <translation>Wizards</translation>
    </message>
    <message>
        <source>&amp;Datei</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Bearbeiten</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>&amp;Terminal</source>
        <translation>&amp;Terminal</translation>
    </message>
    <message>
        <source>E&amp;xtras</source>
        <translation>E&amp;xtras</translation>
    </message>
    <message>
        <source>&amp;Hilfe</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Neu</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Ö&amp;ffnen...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>S&amp;peichern</source>
        <translation>S&amp;ave</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Speichern &amp;unter...</source>
        <translation>Save &amp;as...</translation>
    </message>
    <message>
        <source>&amp;Drucken...</source>
        <translation>&amp;Print...</translation>
    </message>
    <message>
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Aktuelle Datei drucken</source>
        <translation>Print the current file</translation>
    </message>
    <message>
        <source>D&amp;ruckereinstellungen...</source>
        <translation>P&amp;rinter setup...</translation>
    </message>
    <message>
        <source>&amp;Beenden</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>&amp;Rückgängig</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>Ctrl+Z</source>
        <translation>Ctrl+Z</translation>
    </message>
    <message>
        <source>&amp;Ausschneiden</source>
        <translation>Cu&amp;t</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>&amp;Kopieren</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>Ctrl+C</source>
        <translation>Ctrl+C</translation>
    </message>
    <message>
        <source>&amp;Einfügen</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>Ctrl+V</source>
        <translation>Ctrl+V</translation>
    </message>
    <message>
        <source>Su&amp;chen...</source>
        <translation>&amp;Find...</translation>
    </message>
    <message>
        <source>Ctrl+F</source>
        <translation>Ctrl+F</translation>
    </message>
    <message>
        <source>Erset&amp;zen</source>
        <translation>Repla&amp;ce</translation>
    </message>
    <message>
        <source>&amp;Programmdatei</source>
        <translation>&amp;Program file</translation>
    </message>
    <message>
        <source>&amp;Knotensuche</source>
        <translation>&amp;Node search</translation>
    </message>
    <message>
        <source>F2</source>
        <translation>F2</translation>
    </message>
    <message>
        <source>&amp;Verbindung trennen</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>Ctrl+T</source>
        <translation>Ctrl+T</translation>
    </message>
    <message>
        <source>Ver&amp;bindungen...</source>
        <translation>Con&amp;nections...</translation>
    </message>
    <message>
        <source>&amp;Script ausführen</source>
        <translation>&amp;Run script</translation>
    </message>
    <message>
        <source>Script ausführen</source>
        <translation>Run script</translation>
    </message>
    <message>
        <source>Geladene oder eingegebene VBScript-Datei ausführen</source>
        <translation>Run the loaded or entered VBScript file</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Offline-Modus...</source>
        <translation>Offline mode...</translation>
    </message>
    <message>
        <source>Firmware-Update...</source>
        <translation>Firmware update...</translation>
    </message>
    <message>
        <source>&amp;Optionen...</source>
        <translation>&amp;Options...</translation>
    </message>
    <message>
        <source>&amp;Bedienungsanleitung</source>
        <translation>&amp;User manual</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>&amp;Erste Schritte (Verbindungsassistent)</source>
        <translation>&amp;First steps (connection wizard)</translation>
    </message>
    <message>
        <source>Hilfe zu &amp;Visual  Basic Script</source>
        <translation>Help on &amp;Visual  Basic Script</translation>
    </message>
    <message>
        <source>K&amp;estrowan Homepage</source>
        <translation>K&amp;estrowan homepage</translation>
    </message>
    <message>
        <source>Technische &amp;Unterstützung</source>
        <translation>Technical &amp;support</translation>
    </message>
    <message>
        <source>&amp;Info...</source>
        <translation>&amp;Info...</translation>
    </message>
    <message>
        <source>Verbindung</source>
        <translation>Connection</translation>
    </message>
    <message>
        <source>Assistent zur Einrichtung der Verbindung</source>
        <translation>Wizard for setting up the connection</translation>
    </message>
    <message>
        <source>Motorauswahl</source>
        <translation>Motor choice</translation>
    </message>
    <message>
        <source>Assistent zur Auswahl des angeschlossenen Motors</source>
        <translation>Wizard for choosing the connected motor</translation>
    </message>
    <message>
        <source>Regler-Tuning</source>
        <translation>Controller tuning</translation>
    </message>
    <message>
        <source>Assistent zur Optimierung der Reglerparameter</source>
        <translation>Wizard for optimising the controller parameters</translation>
    </message>
    <message>
        <source>Konfiguration</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Dialog zur Antriebskonfiguration</source>
        <translation>Drive configuration dialog</translation>
    </message>
    <message>
        <source>DebugRun</source>
        <translation>DebugRun</translation>
    </message>
    <message>
        <source>Ablaufprogramm übertragen und ausführen</source>
        <translation>Transfer and run the program sequence</translation>
    </message>
    <message>
        <source>DebugPause</source>
        <translation>DebugPause</translation>
    </message>
    <message>
        <source>Ablaufprogramm anhalten</source>
        <translation>Pause the program sequence</translation>
    </message>
    <message>
        <source>DebugStop</source>
        <translation>DebugStop</translation>
    </message>
    <message>
        <source>Ablaufprogramm beenden</source>
        <translation>Stop the program sequence</translation>
    </message>
    <message>
        <source>DebugSingleStep</source>
        <translation>DebugSingleStep</translation>
    </message>
    <message>
        <source>Einzelschritt</source>
        <translation>Single step</translation>
    </message>
    <message>
        <source>Umschalten in Programmbearbeitungsmodus, damit Auswahl vom Befehlemenü in das Bearbeitungsfeld übernommen wird</source>
        <translation>Switch to program editing mode so that a choice from the command menu is taken into the edit field</translation>
    </message>
    <message>
        <source>Manuelles Laden von Controllertyp-Modulen</source>
        <translation>Load controller type modules manually</translation>
    </message>
    <message>
        <source>Neu|Neue Datei erzeugen</source>
        <translation>New|Create a new file</translation>
    </message>
    <message>
        <source>Öffnen|Vorhandene Datei öffnen</source>
        <translation>Open|Open an existing file</translation>
    </message>
    <message>
        <source>Speichern|Aktuelle Datei speichern</source>
        <translation>Save|Save the current file</translation>
    </message>
    <message>
        <source>Speichern unter|Aktuelle Datei unter neuem Namen speichern</source>
        <translation>Save As|Save the current file under a new name</translation>
    </message>
    <message>
        <source>Beenden|Programm beenden</source>
        <translation>Exit|Exit the program</translation>
    </message>
    <message>
        <source>Rückgängig|Letzte Änderung rückgängig machen</source>
        <translation>Undo|Undo the last change</translation>
    </message>
    <message>
        <source>Ausschneiden|Markierung ausschneiden und in die Zwischenablage legen</source>
        <translation>Cut|Cut the selection and put it on the clipboard</translation>
    </message>
    <message>
        <source>Kopieren|Markierung in die Zwischenablage kopieren</source>
        <translation>Copy|Copy the selection to the clipboard</translation>
    </message>
    <message>
        <source>Einfügen|Text aus der Zwischenablage einfügen</source>
        <translation>Paste|Insert text from the clipboard</translation>
    </message>
    <message>
        <source>Suchen|Text suchen</source>
        <translation>Find|Find text</translation>
    </message>
    <message>
        <source>Ersetzen|Text suchen und ersetzen</source>
        <translation>Replace|Find and replace text</translation>
    </message>
    <message>
        <source>Inhalt der Hilfe</source>
        <translation>Help contents</translation>
    </message>
    <message>
        <source>Startet den Assistenten zum Einrichten der Verbindung</source>
        <translation>Starts the wizard for setting up the connection</translation>
    </message>
    <message>
        <source>Link zur Internetseite von KESTROWAN</source>
        <translation>Link to the KESTROWAN website</translation>
    </message>
    <message>
        <source>Ermöglicht einen E-Mail-Kontakt zum KESTROWAN-Support</source>
        <translation>Lets you contact KESTROWAN support by e-mail</translation>
    </message>
    <message>
        <source>Öffnet die Microsoft Hilfe zu Visual Basic Script (VBScript)</source>
        <translation>Opens the Microsoft help on Visual Basic Script (VBScript)</translation>
    </message>
    <message>
        <source>Programminformationen anzeigen</source>
        <translation>Show program information</translation>
    </message>
    <message>
        <source>Druckereinstellungen</source>
        <translation>Printer setup</translation>
    </message>
    <message>
        <source>Der Druckauftrag ist fehlgeschlagen.</source>
        <translation>The print job failed.</translation>
    </message>
    <message>
        <source>Die Druckdatei &quot;%1&quot; kann nicht geschrieben werden.</source>
        <translation>The print file &quot;%1&quot; cannot be written.</translation>
    </message>
    <message>
        <source>Der Drucker kann nicht geöffnet werden (kein Drucker eingerichtet?).</source>
        <translation>The printer cannot be opened (no printer set up?).</translation>
    </message>
    <message>
        <source>Speichern unter</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>Öffnen</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>Script</source>
        <translation>Script</translation>
    </message>
    <message>
        <source> KBaud
</source>
        <translation> KBaud
</translation>
    </message>
    <message>
        <source> Baud
</source>
        <translation> Baud
</translation>
    </message>
    <message>
        <source>ControllerTyp: </source>
        <translation>Controller type: </translation>
    </message>
    <message>
        <source>ControllerTyp Plug-in: </source>
        <translation>Controller-type plug-in: </translation>
    </message>
</context>
<context>
    <name>TScriptDialog</name>
    <message>
        <source>VBScript ausführen</source>
        <translation>Run VBScript</translation>
    </message>
    <message>
        <source>Starten des im Datei-Register eingegebenen oder geladenen</source>
        <translation>Starts the VBScript program entered or loaded in the file tab,</translation>
    </message>
    <message>
        <source>Visual-Basic-Script-Programms, zur Ausführung am PC.</source>
        <translation>to be run on the PC.</translation>
    </message>
    <message>
        <source>Zeit, bis Benutzer-Abbruchmöglichkeit erscheint:</source>
        <translation>Time until the user can cancel:</translation>
    </message>
    <message>
        <source>10</source>
        <translation>10</translation>
    </message>
    <message>
        <source>Sec.</source>
        <translation>sec.</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>Abbrechen</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Hilfe</source>
        <translation>&amp;Help</translation>
    </message>
</context>
<context>
    <name>TScriptModul</name>
    <message>
        <source>Das Script läuft länger als die eingestellte Zeit.
Soll das Script beendet werden?</source>
        <translation>The script runs longer than the time set.
Shall the script be ended?</translation>
    </message>
</context>
<context>
    <name>TStartupWizardForm</name>
    <message>
        <source>Zuordnen...</source>
        <translation>Bind...</translation>
    </message>
    <message>
        <source>Assistent zum Einrichten der Verbindung</source>
        <translation>Connection set-up assistant</translation>
    </message>
    <message>
        <source>&lt; &amp;Zurück</source>
        <translation>&lt; &amp;Back</translation>
    </message>
    <message>
        <source>&amp;Abbrechen</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>Welche Art von Steuerung wollen Sie mit dem Axiscope betreiben?</source>
        <translation>Which kind of controller do you want to operate with Axiscope?</translation>
    </message>
    <message>
        <source>Motion Controller mit RS232-Schnittstelle</source>
        <translation>Motion controller with RS232 interface</translation>
    </message>
    <message>
        <source>Motion Controller mit CAN-Schnittstelle</source>
        <translation>Motion controller with CAN interface</translation>
    </message>
    <message>
        <source>Speed Controller ohne Befehlsschnittstelle</source>
        <translation>Speed controller without command interface</translation>
    </message>
    <message>
        <source>Assistenten nicht mehr automatisch anzeigen</source>
        <translation>Do not show the assistant automatically any more</translation>
    </message>
    <message>
        <source>Wählen Sie die Schnittstelle des PCs, an der der Motion Controller angeschlossen ist.</source>
        <translation>Choose the PC port the motion controller is connected to.</translation>
    </message>
    <message>
        <source>Wählen Sie die Schnittstelle und die Übertragungsrate des Speed Controllers.</source>
        <translation>Choose the port and the baud rate of the speed controller.</translation>
    </message>
    <message>
        <source>Die Verbindungsparameter sind eingestellt. Den Konfigurationsdialog öffnen Sie über die Schaltfläche &quot;Konfiguration&quot; oder über das Menü &quot;Konfiguration - Antriebsfunktionen...&quot;.</source>
        <translation>The connection parameters are set. Open the configuration dialog with the button &quot;Configuration&quot; or the menu &quot;Configuration - Drive functions...&quot;.</translation>
    </message>
    <message>
        <source>Wählen Sie das CAN-Interface des PCs und die Übertragungsrate.</source>
        <translation>Choose the PC&apos;s CAN interface and the baud rate.</translation>
    </message>
    <message>
        <source>Übertragungsrate (kBit/s):</source>
        <translation>Baud rate (kBit/s):</translation>
    </message>
    <message>
        <source>Knoten-Nr.:</source>
        <translation>Node no.:</translation>
    </message>
    <message>
        <source>Vendor-ID:</source>
        <translation>Vendor ID:</translation>
    </message>
    <message>
        <source>Product Code:</source>
        <translation>Product code:</translation>
    </message>
    <message>
        <source>Serien-Nr.:</source>
        <translation>Serial no.:</translation>
    </message>
    <message>
        <source>Übertragungsrate bekannt:</source>
        <translation>Baud rate known:</translation>
    </message>
    <message>
        <source>Übertragungsrate ermitteln</source>
        <translation>Detect baud rate</translation>
    </message>
    <message>
        <source>Angeschlossene Geräte sind bereits mit einer eindeutigen Knoten-Nr. konfiguriert und arbeiten mit der Übertragungsrate</source>
        <translation>Connected devices are already configured with a unique node no. and work at the baud rate</translation>
    </message>
    <message>
        <source>Angeschlossene Geräte müssen noch konfiguriert werden</source>
        <translation>Connected devices still have to be configured</translation>
    </message>
    <message>
        <source>Nur ein Gerät angeschlossen</source>
        <translation>Only one device connected</translation>
    </message>
    <message>
        <source>Mehrere Geräte angeschlossen mit einer Netzwerk- Übertragungsrate von</source>
        <translation>Several devices connected with a network baud rate of</translation>
    </message>
    <message>
        <source>Schritt 1: Auswahl der Steuerung</source>
        <translation>Step 1: Choice of the controller</translation>
    </message>
    <message>
        <source>Schritt 2: Auswahl der Schnittstelle</source>
        <translation>Step 2: Choice of the interface</translation>
    </message>
    <message>
        <source>Weitere Schritte</source>
        <translation>Further steps</translation>
    </message>
    <message>
        <source>Schritt 3: Angeschlossene Geräte</source>
        <translation>Step 3: Connected devices</translation>
    </message>
    <message>
        <source>Schritt 4: Geräte-Konfiguration</source>
        <translation>Step 4: Device configuration</translation>
    </message>
    <message>
        <source>Sofern die angeschlossenen Geräte auf die selbe Baudrate eingestellt sind und die Knoten-Nr. im Bereich von 0 bis 10 liegt, sollten die Geräte im Node-Explorer angezeigt werden. Spätere Änderungen nehmen Sie über den Menüpunkt &quot;Terminal - Verbindungen...&quot; vor.</source>
        <translation>If the connected devices are set to the same baud rate and their node numbers lie in the range 0 to 10, they should be shown in the node explorer. Make later changes with the menu item &quot;Terminal - Connections...&quot;.</translation>
    </message>
    <message>
        <source>Sofern die angeschlossenen Geräte auf die selbe Baudrate oder AutoBaud (Standard) eingestellt sind und die Knoten-Nr. im Bereich von 1 bis 10 liegt, sollten die Geräte im Node-Explorer angezeigt werden.
Spätere Änderungen nehmen Sie über den Menüpunkt &quot;Terminal - Verbindungen...&quot; vor.</source>
        <translation>If the connected devices are set to the same baud rate or AutoBaud (default) and their node numbers lie in the range 1 to 10, they should be shown in the node explorer.
Make later changes with the menu item &quot;Terminal - Connections...&quot;.</translation>
    </message>
</context>
<context>
    <name>TTraceForm</name>
    <message>
        <source>&amp;Abbrechen</source>
        <translation>&amp;Cancel</translation>
    </message>
    <message>
        <source>&amp;Alles als ASCII-Tabelle</source>
        <translation>&amp;All as ASCII table</translation>
    </message>
    <message>
        <source>&amp;Automatisch</source>
        <translation>&amp;Automatic</translation>
    </message>
    <message>
        <source>&amp;Beide Kurve</source>
        <translation>&amp;Both curves</translation>
    </message>
    <message>
        <source>&amp;Einstellungen...</source>
        <translation>&amp;Settings...</translation>
    </message>
    <message>
        <source>&amp;Fensterinhalt als ASCII-Tabelle</source>
        <translation>&amp;Window contents as ASCII table</translation>
    </message>
    <message>
        <source>&amp;Hilfe</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&amp;Kurve 1</source>
        <translation>&amp;Curve 1</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>&amp;Skalierung Y1+</source>
        <translation>&amp;Scaling Y1+</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Start</translation>
    </message>
    <message>
        <source>&amp;Trace</source>
        <translation>&amp;Trace</translation>
    </message>
    <message>
        <source>&amp;Zoom</source>
        <translation>&amp;Zoom</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>A&amp;utomatisch</source>
        <translation>A&amp;utomatic</translation>
    </message>
    <message>
        <source>Analysegrafik als CSV-Datei speichern</source>
        <translation>Save analysis chart as CSV file</translation>
    </message>
    <message>
        <source>Analysegrafik speichern unter</source>
        <translation>Save analysis chart as</translation>
    </message>
    <message>
        <source>Anzahl Datenpakete pro Anforderung:</source>
        <translation>Number of data packets per request:</translation>
    </message>
    <message>
        <source>Au&amp;tomatisch</source>
        <translation>Au&amp;tomatic</translation>
    </message>
    <message>
        <source>Aufzeichnung</source>
        <translation>Recording</translation>
    </message>
    <message>
        <source>Aufzeichnung beendet</source>
        <translation>Recording finished</translation>
    </message>
    <message>
        <source>Auto X</source>
        <translation>Auto X</translation>
    </message>
    <message>
        <source>Auto Y1</source>
        <translation>Auto Y1</translation>
    </message>
    <message>
        <source>Auto Y2</source>
        <translation>Auto Y2</translation>
    </message>
    <message>
        <source>Auto&amp;fang</source>
        <translation>Auto&amp;capture</translation>
    </message>
    <message>
        <source>Automatische Skalierung X</source>
        <translation>Automatic scaling X</translation>
    </message>
    <message>
        <source>Automatische Skalierung Y1</source>
        <translation>Automatic scaling Y1</translation>
    </message>
    <message>
        <source>Automatische Skalierung Y2</source>
        <translation>Automatic scaling Y2</translation>
    </message>
    <message>
        <source>B&amp;eenden</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Bitmaps (*.bmp)|*.bmp|SVG-Grafik (*.svg)|*.svg</source>
        <translation>Bitmaps (*.bmp)|*.bmp|SVG graphics (*.svg)|*.svg</translation>
    </message>
    <message>
        <source>CSV-Datei (*.csv)|*.csv</source>
        <translation>CSV file (*.csv)|*.csv</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>Controller</translation>
    </message>
    <message>
        <source>D&amp;rucken...</source>
        <translation>P&amp;rint...</translation>
    </message>
    <message>
        <source>Datenerfassung</source>
        <translation>Data acquisition</translation>
    </message>
    <message>
        <source>Der Druck ist fehlgeschlagen: %1</source>
        <translation>Printing failed: %1</translation>
    </message>
    <message>
        <source>Die Datei &quot;%1&quot; konnte nicht gespeichert werden:
%2</source>
        <translation>The file &quot;%1&quot; could not be saved:
%2</translation>
    </message>
    <message>
        <source>Drucken</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Für Kurve 1 ist keine Signalart gewählt: es wurde nichts gespeichert.</source>
        <translation>No signal type is chosen for curve 1: nothing was saved.</translation>
    </message>
    <message>
        <source>Gesamt Puffergröße:</source>
        <translation>Total buffer size:</translation>
    </message>
    <message>
        <source>Grafikanzeige starten</source>
        <translation>Start graphic display</translation>
    </message>
    <message>
        <source>Grafikanzeige stoppen</source>
        <translation>Stop graphic display</translation>
    </message>
    <message>
        <source>Grafische Analyse der Antriebsparameter</source>
        <translation>Graphical analysis of the drive parameters</translation>
    </message>
    <message>
        <source>K&amp;urve 2</source>
        <translation>C&amp;urve 2</translation>
    </message>
    <message>
        <source>Kontinuierlich</source>
        <translation>Continuous</translation>
    </message>
    <message>
        <source>Kurve 1</source>
        <translation>Curve 1</translation>
    </message>
    <message>
        <source>Kurve 1:</source>
        <translation>Curve 1:</translation>
    </message>
    <message>
        <source>Kurve 2</source>
        <translation>Curve 2</translation>
    </message>
    <message>
        <source>Kurve 2:</source>
        <translation>Curve 2:</translation>
    </message>
    <message>
        <source>Max: </source>
        <translation>Max: </translation>
    </message>
    <message>
        <source>Min: </source>
        <translation>Min: </translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>Puffer</source>
        <translation>Buffer</translation>
    </message>
    <message>
        <source>S&amp;kalierung Y1-</source>
        <translation>S&amp;caling Y1-</translation>
    </message>
    <message>
        <source>Signalaufzeichnung</source>
        <translation>Signal recording</translation>
    </message>
    <message>
        <source>Single Shot</source>
        <translation>Single Shot</translation>
    </message>
    <message>
        <source>Ska&amp;lierung Y2+</source>
        <translation>Sca&amp;ling Y2+</translation>
    </message>
    <message>
        <source>Ska&amp;lierung Y2-</source>
        <translation>Sca&amp;ling Y2-</translation>
    </message>
    <message>
        <source>Skalierung X+</source>
        <translation>Scaling X+</translation>
    </message>
    <message>
        <source>Skalierung X-</source>
        <translation>Scaling X-</translation>
    </message>
    <message>
        <source>Skalierung Y1+</source>
        <translation>Scaling Y1+</translation>
    </message>
    <message>
        <source>Skalierung Y1-</source>
        <translation>Scaling Y1-</translation>
    </message>
    <message>
        <source>Skalierung Y2+</source>
        <translation>Scaling Y2+</translation>
    </message>
    <message>
        <source>Skalierung Y2-</source>
        <translation>Scaling Y2-</translation>
    </message>
    <message>
        <source>Sp&amp;eichern</source>
        <translation>Sav&amp;e</translation>
    </message>
    <message>
        <source>Sto&amp;p</source>
        <translation>Sto&amp;p</translation>
    </message>
    <message>
        <source>ToolBarCurveTypes</source>
        <translation>ToolBarCurveTypes</translation>
    </message>
    <message>
        <source>ToolBarGeneral</source>
        <translation>ToolBarGeneral</translation>
    </message>
    <message>
        <source>Trace-Einstellungen</source>
        <translation>Trace settings</translation>
    </message>
    <message>
        <source>Trigger</source>
        <translation>Trigger</translation>
    </message>
    <message>
        <source>Triggerarten</source>
        <translation>Trigger types</translation>
    </message>
    <message>
        <source>Triggerereignis</source>
        <translation>Trigger event</translation>
    </message>
    <message>
        <source>Triggermode: </source>
        <translation>Trigger mode: </translation>
    </message>
    <message>
        <source>Triggerquelle</source>
        <translation>Trigger source</translation>
    </message>
    <message>
        <source>Triggerschwelle:</source>
        <translation>Trigger threshold:</translation>
    </message>
    <message>
        <source>Triggerverzögerung:</source>
        <translation>Trigger delay:</translation>
    </message>
    <message>
        <source>Werte</source>
        <translation>Values</translation>
    </message>
    <message>
        <source>X+</source>
        <translation>X+</translation>
    </message>
    <message>
        <source>X-</source>
        <translation>X-</translation>
    </message>
    <message>
        <source>Y1+</source>
        <translation>Y1+</translation>
    </message>
    <message>
        <source>Y1-</source>
        <translation>Y1-</translation>
    </message>
    <message>
        <source>Y2+</source>
        <translation>Y2+</translation>
    </message>
    <message>
        <source>Y2-</source>
        <translation>Y2-</translation>
    </message>
    <message>
        <source>Zeitauflösung:</source>
        <translation>Time resolution:</translation>
    </message>
    <message>
        <source>Zeitbasis</source>
        <translation>Time base</translation>
    </message>
    <message>
        <source>Zoomen mit Shift + Ziehen mit der Maus</source>
        <translation>Zoom with Shift + drag with the mouse</translation>
    </message>
    <message>
        <source>als &amp;Bitmap</source>
        <translation>as &amp;bitmap</translation>
    </message>
    <message>
        <source>feste X-Achse</source>
        <translation>fixed X axis</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
</context>
<context>
    <name>TFileTransfer</name>
    <message>
        <source>Zeile %1 enthält Zeichen, die nicht zum Motion Controller übertragen werden können (sie würden als &quot;?&quot; gesendet):
%2
Die Datei wird nicht übertragen.</source>
        <translation>Line %1 holds characters that cannot be sent to the motion controller (they would go out as &quot;?&quot;):
%2
The file is not sent.</translation>
    </message>
</context>
</TS>

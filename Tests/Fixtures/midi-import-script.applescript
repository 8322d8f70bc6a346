on importMIDI()
tell application id "com.apple.logic10" to activate
delay 0.3
tell application "System Events"
tell process "Logic Pro"
repeat 4 times
if (exists (first window whose name is "Import")) or (exists (first window whose name is "가져오기")) or (exists (first window whose name is "Importieren")) or (exists (first window whose name is "読み込む")) or (exists (first window whose name is "Importar")) or (exists (first window whose name is "Importer")) or (exists (first window whose name is "Importa")) or (exists (first window whose name is "导入")) or (exists (first window whose name is "輸入")) then
key code 53
delay 0.25
else
exit repeat
end if
end repeat
end tell
tell process "Logic Pro"
try
set importBarName to missing value
repeat with candidate in {"File", "파일", "ファイル", "Ablage", "Archivo", "Fichier", "Arquivo", "文件", "檔案"}
    if exists menu bar item candidate of menu bar 1 then
        set importBarName to candidate as text
        exit repeat
    end if
end repeat
if importBarName is missing value then error "IMPORT_MENU_BAR_NOT_FOUND"
set importItemName to missing value
repeat with candidate in {"Import", "가져오기", "読み込む", "Importieren", "Importar", "Importer", "Importa", "导入", "輸入"}
    if exists menu item candidate of menu 1 of menu bar item importBarName of menu bar 1 then
        set importItemName to candidate as text
        exit repeat
    end if
end repeat
if importItemName is missing value then error "IMPORT_MENU_ITEM_NOT_FOUND"
set midiFileItemName to missing value
repeat with candidate in {"MIDI File…", "MIDI 파일…", "MIDIファイル…", "MIDI-Datei …", "Archivo MIDI…", "Fichier MIDI…", "File MIDI…", "Arquivo de MIDI…", "MIDI 文件…", "MIDI 檔案⋯"}
    if exists menu item candidate of menu 1 of menu item importItemName of menu 1 of menu bar item importBarName of menu bar 1 then
        set midiFileItemName to candidate as text
        exit repeat
    end if
end repeat
if midiFileItemName is missing value then error "MIDI_FILE_MENU_ITEM_NOT_FOUND"
click menu item midiFileItemName of menu 1 of menu item importItemName of menu 1 of menu bar item importBarName of menu bar 1
on error errMsg
return "MENU_ERROR: " & errMsg
end try
end tell
set openPanelSeen to false
set panelDeadline to (current date) + 20
repeat while (current date) < panelDeadline
tell process "Logic Pro"
try
if exists sheet 1 of window 1 then set openPanelSeen to true
end try
if not openPanelSeen then
try
if exists (first window whose subrole is "AXDialog") then set openPanelSeen to true
end try
end if
end tell
if openPanelSeen then exit repeat
delay 0.25
end repeat
if not openPanelSeen then return "DIALOG_NOT_FOUND: file-open sheet did not appear"
delay 0.2
tell process "Logic Pro" to set frontmost to true
delay 0.15
tell process "Logic Pro" to keystroke "/"
delay 0.4
set pathAccepted to false
set lastSlashAt to (current date)
set fieldDeadline to (current date) + 15
repeat while (current date) < fieldDeadline
tell process "Logic Pro"
try
if ((current date) - lastSlashAt) >= 1 and not (exists sheet 1 of (first window whose subrole is "AXDialog")) then
set frontmost to true
delay 0.1
keystroke "/"
set lastSlashAt to (current date)
delay 0.4
end if
end try
try
set value of text field 1 of sheet 1 of (first window whose subrole is "AXDialog") to "/tmp/a \"b\" \\c.mid"
if (value of text field 1 of sheet 1 of (first window whose subrole is "AXDialog")) is "/tmp/a \"b\" \\c.mid" then set pathAccepted to true
end try
if not pathAccepted then
try
set value of text field 1 of sheet 1 of window 1 to "/tmp/a \"b\" \\c.mid"
if (value of text field 1 of sheet 1 of window 1) is "/tmp/a \"b\" \\c.mid" then set pathAccepted to true
end try
end if
end tell
if pathAccepted then exit repeat
delay 0.15
end repeat
if not pathAccepted then
tell process "Logic Pro"
key code 53
delay 0.2
try
key code 53
end try
end tell
return "DIALOG_NOT_FOUND: go-to-folder field did not accept the path"
end if
delay 0.3
tell process "Logic Pro" to set frontmost to true
delay 0.15
tell process "Logic Pro" to keystroke return
set importClicked to false
set panelSeen to false
set buttonSeen to false
set buttonDeadline to (current date) + 25
repeat while (current date) < buttonDeadline
tell process "Logic Pro"
try
set importPanel to missing value
repeat with candidateWindow in windows
if {"Import", "가져오기", "Importieren", "読み込む", "Importar", "Importer", "Importa", "导入", "輸入"} contains (name of candidateWindow) then
set importPanel to candidateWindow
exit repeat
end if
end repeat
if importPanel is missing value then error "NO_IMPORT_PANEL"
set panelSeen to true
set importButton to missing value
repeat with candidateButton in (every button of UI element 1 of importPanel)
if {"Import", "가져오기", "Importieren", "読み込む", "Importar", "Importer", "Importa", "导入", "輸入"} contains (name of candidateButton) then
set importButton to candidateButton
exit repeat
end if
end repeat
if importButton is missing value then error "NO_IMPORT_BUTTON"
set buttonSeen to true
if enabled of importButton then
click importButton
set importClicked to true
end if
end try
if not importClicked then
try
set importPanel to missing value
repeat with candidateWindow in windows
if {"Import", "가져오기", "Importieren", "読み込む", "Importar", "Importer", "Importa", "导入", "輸入"} contains (name of candidateWindow) then
set importPanel to candidateWindow
exit repeat
end if
end repeat
if importPanel is missing value then error "NO_IMPORT_PANEL"
set panelSeen to true
set importButton to missing value
repeat with candidateButton in (every button of importPanel)
if {"Import", "가져오기", "Importieren", "読み込む", "Importar", "Importer", "Importa", "导入", "輸入"} contains (name of candidateButton) then
set importButton to candidateButton
exit repeat
end if
end repeat
if importButton is missing value then error "NO_IMPORT_BUTTON"
set buttonSeen to true
if enabled of importButton then
click importButton
set importClicked to true
end if
end try
end if
end tell
if importClicked then exit repeat
delay 0.2
end repeat
if not importClicked then
tell process "Logic Pro"
repeat 3 times
if (exists (first window whose name is "Import")) or (exists (first window whose name is "가져오기")) or (exists (first window whose name is "Importieren")) or (exists (first window whose name is "読み込む")) or (exists (first window whose name is "Importar")) or (exists (first window whose name is "Importer")) or (exists (first window whose name is "Importa")) or (exists (first window whose name is "导入")) or (exists (first window whose name is "輸入")) then
key code 53
delay 0.2
else
exit repeat
end if
end repeat
end tell
if not panelSeen then return "IMPORT_BTN_ERROR: the Import panel never appeared after the path was accepted"
if not buttonSeen then return "IMPORT_BTN_ERROR: the Import panel appeared but exposed no Import button"
return "IMPORT_BTN_ERROR: the Import button stayed disabled for the whole wait after the path was accepted"
end if
set tempoSeen to false
set tempoDeadline to (current date) + 3
repeat while (current date) < tempoDeadline
tell process "Logic Pro"
try
repeat with candidateDialog in (every window whose subrole is "AXDialog")
repeat with candidateText in (every static text of candidateDialog)
repeat with phrase in {"tempo", "템포", "Tempo-Informationen", "テンポ", "Ritmo", "Andamento", "速度", "拍速"}
if (value of candidateText as text) contains (phrase as text) then set tempoSeen to true
end repeat
end repeat
end repeat
end try
end tell
if tempoSeen then exit repeat
delay 0.2
end repeat
if tempoSeen then
tell process "Logic Pro"
try
set declined to false
repeat with candidateDialog in (every window whose subrole is "AXDialog")
set isTempoAlert to false
repeat with candidateText in (every static text of candidateDialog)
repeat with phrase in {"tempo", "템포", "Tempo-Informationen", "テンポ", "Ritmo", "Andamento", "速度", "拍速"}
if (value of candidateText as text) contains (phrase as text) then set isTempoAlert to true
end repeat
end repeat
if isTempoAlert then
repeat with candidateNoButton in (every button of candidateDialog)
if {"No", "아니요", "Nein", "いいえ", "Non", "Não", "否"} contains (name of candidateNoButton) then
click candidateNoButton
set declined to true
exit repeat
end if
end repeat
end if
if declined then exit repeat
end repeat
end try
end tell
end if
tell process "Logic Pro"
repeat 3 times
if (exists (first window whose name is "Import")) or (exists (first window whose name is "가져오기")) or (exists (first window whose name is "Importieren")) or (exists (first window whose name is "読み込む")) or (exists (first window whose name is "Importar")) or (exists (first window whose name is "Importer")) or (exists (first window whose name is "Importa")) or (exists (first window whose name is "导入")) or (exists (first window whose name is "輸入")) then
key code 53
delay 0.2
else
exit repeat
end if
end repeat
end tell
if tempoSeen then return "OK TEMPO_SEEN"
return "OK"
end tell
end importMIDI
return importMIDI()
; The Windows installer of tqxsplit: installs the files of the zip
; (tools/package-windows.sh gives them in FILES, and the lists of them in
; FILES_NSH and UNFILES_NSH) into Program Files\tqxsplit, adds that folder
; to the user's PATH when asked (the component "Add to PATH", or /ADDTOPATH
; on the command line of a silent install: setup.exe /S /ADDTOPATH), and
; registers its uninstaller, which takes all of it away again.
;
; NSIS's strings hold 1023 characters. A PATH that would be longer than
; 1022 with the folder added is never written (it may have come out cut:
; at 1023 a cut cannot be told from a fit): the installer leaves it as it
; was and says so, and the uninstaller does the same with a PATH it cannot
; read whole. Those messages go to a message box, the details list and, in
; a silent run, the standard output.

!macro REQUIRE SYMBOL
  !ifndef ${SYMBOL}
    !error "${SYMBOL} is not given: makensis -DVERSION=... -DFILES=... -DFILES_NSH=... -DUNFILES_NSH=... -DOUTFILE=..."
  !endif
!macroend
!insertmacro REQUIRE VERSION
!insertmacro REQUIRE FILES
!insertmacro REQUIRE FILES_NSH
!insertmacro REQUIRE UNFILES_NSH
!insertmacro REQUIRE OUTFILE

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; The files keep the times they have in the zip (SOURCE_DATE_EPOCH).
SetDateSave on
ManifestDPIAware true

!define PRODUCT tqxsplit
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define ENVIRONMENT_KEY "Environment"
!define HKEY_CURRENT_USER 0x80000001
!define KEY_QUERY_VALUE 1
!define REG_EXPAND_SZ 2
!define /math NSIS_MAX_STRLEN_LESS_ONE ${NSIS_MAX_STRLEN} - 1

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
RequestExecutionLevel admin
ShowInstDetails show
ShowUninstDetails show
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The tqxsplit developers (MIT licence)"

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WinMessages.nsh

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${FILES}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The user's PATH as ReadPath found it: PathStatus is "absent", "ok" or
; "too long" (it cannot be read whole into a string of NSIS), PathValue the
; value when "ok", PathType its registry type (REG_SZ or REG_EXPAND_SZ).
Var PathStatus
Var PathValue
Var PathType
; What PathWithout made: PathResult, the path without the folder's
; entries, and PathRemoved, how many there were.
Var PathResult
Var PathRemoved

; Tell: the text on the stack in a message box, the details list and, in a
; silent run, on the standard output (that of the console the installer
; was started from, if any).
!macro TELL_FUNCTION UN
Function ${UN}Tell
  Exch $0
  Push $1
  Push $2
  DetailPrint "$0"
  ${If} ${Silent}
    System::Call 'kernel32::GetStdHandle(i -11) p .r1'
    ${If} $1 == 0
    ${OrIf} $1 == -1
      System::Call 'kernel32::AttachConsole(i -1)'
      System::Call 'kernel32::GetStdHandle(i -11) p .r1'
    ${EndIf}
    ${If} $1 != 0
    ${AndIf} $1 != -1
      StrCpy $2 "$0$\r$\n"
      StrLen $0 $2
      System::Call 'kernel32::WriteFile(p r1, m r2, i r0, *i .r0, p 0)'
    ${EndIf}
  ${Else}
    MessageBox MB_OK|MB_ICONEXCLAMATION "$0"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro TELL_FUNCTION ""
!insertmacro TELL_FUNCTION "un."

; ReadPath: the user's PATH (HKCU\Environment\Path) into PathStatus,
; PathValue and PathType. Its size is asked first: a value that does not
; fit a string of NSIS would be read as an error, never cut.
!macro READ_PATH_FUNCTION UN
Function ${UN}ReadPath
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  StrCpy $PathType ${REG_EXPAND_SZ}
  StrCpy $PathValue ""
  System::Call 'advapi32::RegOpenKeyExW(p ${HKEY_CURRENT_USER}, w "${ENVIRONMENT_KEY}", i 0, i ${KEY_QUERY_VALUE}, *p .r1) i .r0'
  ${If} $0 = 0
    System::Call 'advapi32::RegQueryValueExW(p r1, w "Path", p 0, *i .s, p 0, *i .r2) i .r0'
    Pop $PathType
    System::Call 'advapi32::RegCloseKey(p r1)'
  ${EndIf}
  ${If} $0 <> 0
    StrCpy $PathStatus "absent"
    StrCpy $PathType ${REG_EXPAND_SZ}
  ${Else}
    ; $2 bytes of UTF-16, with the terminating zero if stored with one.
    IntOp $2 $2 / 2
    ClearErrors
    ${If} $2 < ${NSIS_MAX_STRLEN}
      ReadRegStr $PathValue HKCU "${ENVIRONMENT_KEY}" "Path"
    ${Else}
      SetErrors
    ${EndIf}
    ${If} ${Errors}
      StrCpy $PathStatus "too long"
      StrCpy $PathValue ""
    ${Else}
      StrCpy $PathStatus "ok"
    ${EndIf}
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro READ_PATH_FUNCTION ""
!insertmacro READ_PATH_FUNCTION "un."

; WritePath: the user's PATH set to the value on the stack, of the type
; PathType (REG_SZ or REG_EXPAND_SZ), or removed for an empty value; the
; programs running are told that the environment changed.
!macro WRITE_PATH_FUNCTION UN
Function ${UN}WritePath
  Exch $0
  ${If} $0 == ""
    DeleteRegValue HKCU "${ENVIRONMENT_KEY}" "Path"
  ${ElseIf} $PathType = ${REG_EXPAND_SZ}
    WriteRegExpandStr HKCU "${ENVIRONMENT_KEY}" "Path" "$0"
  ${Else}
    WriteRegStr HKCU "${ENVIRONMENT_KEY}" "Path" "$0"
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
  Pop $0
FunctionEnd
!macroend
!insertmacro WRITE_PATH_FUNCTION ""
!insertmacro WRITE_PATH_FUNCTION "un."

; PathWithout: PathValue without its entries that name the folder on the
; stack (with or without a closing backslash, in any case) into
; PathResult, every other entry as it was, empty ones too; PathRemoved is
; the number of entries taken out.
!macro PATH_WITHOUT_FUNCTION UN
Function ${UN}PathWithout
  Exch $1 ; the folder
  Push $2 ; the rest of the path
  Push $3 ; one entry
  Push $4 ; entries kept
  Push $5 ; a character
  StrCpy $2 $PathValue
  StrCpy $PathResult ""
  StrCpy $PathRemoved 0
  StrCpy $4 0
  ${Do}
    StrCpy $3 ""
    ${Do}
      StrCpy $5 $2 1
      StrCpy $2 $2 "" 1
      ${If} $5 == ";"
      ${OrIf} $5 == ""
        ${Break}
      ${EndIf}
      StrCpy $3 "$3$5"
    ${Loop}
    ${If} $3 == $1
    ${OrIf} $3 == "$1\"
      IntOp $PathRemoved $PathRemoved + 1
    ${ElseIf} $4 = 0
      StrCpy $PathResult $3
      IntOp $4 $4 + 1
    ${Else}
      StrCpy $PathResult "$PathResult;$3"
      IntOp $4 $4 + 1
    ${EndIf}
    ${If} $5 == ""
      ${Break}
    ${EndIf}
  ${Loop}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT_FUNCTION ""
!insertmacro PATH_WITHOUT_FUNCTION "un."

Section "tqxsplit, tqxcheck and the module" SecProgram
  SectionIn RO
  SetShellVarContext all
  !include "${FILES_NSH}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The tqxsplit developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Add the folder to my PATH" SecPath
  Call ReadPath
  ${If} $PathStatus == "too long"
    Push "Your PATH is too long for this installer to change without cutting it, so it was left as it was. To run tqxsplit from any folder, add $INSTDIR to it yourself (Settings, System, About, Advanced system settings, Environment Variables)."
    Call Tell
    Return
  ${EndIf}
  Push $INSTDIR
  Call PathWithout
  ${If} $PathRemoved > 0
    DetailPrint "$INSTDIR is on your PATH already."
    Return
  ${EndIf}
  ${If} $PathValue == ""
    StrCpy $0 $INSTDIR
  ${Else}
    StrCpy $0 "$PathValue;$INSTDIR"
  ${EndIf}
  ; A string of NSIS holds NSIS_MAX_STRLEN - 1 characters: one that long
  ; may have been cut.
  StrLen $1 $0
  ${If} $1 >= ${NSIS_MAX_STRLEN_LESS_ONE}
    Push "Your PATH is too long for this installer to add $INSTDIR to it without cutting it, so it was left as it was. To run tqxsplit from any folder, add the folder to it yourself (Settings, System, About, Advanced system settings, Environment Variables)."
    Call Tell
    Return
  ${EndIf}
  Push $0
  Call WritePath
  ; The uninstaller takes out what was put in, and nothing else.
  SetRegView 64
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" "$INSTDIR"
  DetailPrint "$INSTDIR was added to your PATH: it applies to programs started from now on."
SectionEnd

LangString DESC_SecProgram ${LANG_ENGLISH} "The programs, their module, the documents and the example."
LangString DESC_SecPath ${LANG_ENGLISH} "Run tqxsplit and tqxcheck from any folder: the installation folder is added to your own PATH."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  SetRegView 64
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ADDTOPATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  SetRegView 64
  ClearErrors
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${IfNot} ${Errors}
  ${AndIf} $0 != ""
    Call un.ReadPath
    ${If} $PathStatus == "too long"
      Push "Your PATH is too long for this uninstaller to change without cutting it, so it was left as it was: take $0 out of it yourself (Settings, System, About, Advanced system settings, Environment Variables)."
      Call un.Tell
    ${ElseIf} $PathStatus == "ok"
      Push $0
      Call un.PathWithout
      ${If} $PathRemoved > 0
        Push $PathResult
        Call un.WritePath
        DetailPrint "$0 was taken out of your PATH."
      ${EndIf}
    ${EndIf}
  ${EndIf}
  !include "${UNFILES_NSH}"
  Delete "$INSTDIR\uninstall.exe"
  ; The folder goes if nothing but what was installed was in it.
  RMDir "$INSTDIR"
  ${If} ${FileExists} "$INSTDIR\*.*"
    Push "$INSTDIR was left: it holds files that were not installed."
    Call un.Tell
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

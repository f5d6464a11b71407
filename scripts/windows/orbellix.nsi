; The installer of Orbellix Level Maker for Windows. scripts/windows/pack.sh
; gives makensis, with -D: VERSION, ICON,
; LICENCE_PAGE, LISTS (the folder of the file lists, files-install.nsh and
; files-uninstall.nsh) and OUTFILE.
;
; For the current user by default, without administrator rights: the program
; under %LOCALAPPDATA%\Programs, a Start menu entry and an Apps & features
; entry of the user's own. For everyone on the computer (the choice on the
; second page, or /ALLUSERS) under Program Files, asking for administrator
; rights only then. An earlier version where this one goes is uninstalled
; first. /CURRENTUSER and /ALLUSERS choose on the command line, /S installs
; silently, /D=FOLDER (last) sets the folder. The uninstaller takes away
; exactly what was installed.
Unicode true
; A 64-bit installer for a 64-bit program (and for Wine without its 32-bit
; half).
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestSupportedOS all
ManifestDPIAware true

!include LogicLib.nsh
!include FileFunc.nsh
!include nsDialogs.nsh

!define NAME "Orbellix Level Maker"
!define PROGRAM "orbellix-level-maker.exe"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\OrbellixLevelMaker"
!define MAKER "Vesk Software"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey "ProductName" "${NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${MAKER}"
VIAddVersionKey "FileDescription" "${NAME} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "Copyright (C) 2026 ${MAKER}"
LicenseData "${LICENCE_PAGE}"

Var AllUsers    ; 1: for everyone, under Program Files
Var ChosenDir   ; 1: the folder came from /D= and stays as given
Var ForMe
Var ForEveryone

Page license
Page custom ModePage ModePageLeave
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; The folders, the registry root and the default folder of the mode; an
; earlier installation in that mode keeps its folder.
Function UseMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
    ${If} $ChosenDir == 1
        Return
    ${EndIf}
    ReadRegStr $0 SHCTX "${KEY}" "InstallLocation"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${ElseIf} $AllUsers == 1
        StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
    ${Else}
        StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${NAME}"
    ${EndIf}
FunctionEnd

; For everyone, without administrator rights: the same program again, asked
; to run with them (Windows asks the user), and this one ends.
!macro ELEVATE_FOR_ALL_USERS UN
Function ${UN}ElevateForAllUsers
    ${If} $AllUsers != 1
        Return
    ${EndIf}
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 == "Admin"
        Return
    ${EndIf}
    ${GetParameters} $1
    ClearErrors
    ; First, so that a /D= stays last.
    ExecShellWait "runas" "$EXEPATH" "/ALLUSERS $1"
    ${If} ${Errors}
        MessageBox MB_ICONEXCLAMATION|MB_OK \
            "For everyone on this computer ${NAME} needs administrator rights." /SD IDOK
        Abort
    ${EndIf}
    Quit
FunctionEnd
!macroend
!insertmacro ELEVATE_FOR_ALL_USERS ""
!insertmacro ELEVATE_FOR_ALL_USERS "un."

Function .onInit
    SetRegView 64
    ${If} $INSTDIR != ""
        StrCpy $ChosenDir 1
    ${EndIf}
    ; An earlier version installed for everyone (as 1.0 was) is replaced
    ; where it is, unless the user has one of their own.
    StrCpy $AllUsers 0
    ReadRegStr $0 HKLM "${KEY}" "InstallLocation"
    ReadRegStr $1 HKCU "${KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $1 == ""
        StrCpy $AllUsers 1
    ${EndIf}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/CURRENTUSER" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 0
    ${EndIf}
    ClearErrors
    ${GetOptions} $R0 "/ALLUSERS" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    ${If} ${Silent}
        Call ElevateForAllUsers
    ${EndIf}
    Call UseMode
FunctionEnd

Function ModePage
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 12u "Install ${NAME} for:"
    Pop $0
    ${NSD_CreateRadioButton} 10u 20u 100% 12u "&Me only (no administrator rights needed)"
    Pop $ForMe
    ${NSD_CreateRadioButton} 10u 36u 100% 12u \
        "&Everyone who uses this computer (needs administrator rights)"
    Pop $ForEveryone
    ${If} $AllUsers == 1
        ${NSD_Check} $ForEveryone
    ${Else}
        ${NSD_Check} $ForMe
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $ForEveryone $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call ElevateForAllUsers
    Call UseMode
FunctionEnd

; An earlier version in this place goes first, by its own uninstaller, so
; nothing of it stays behind (a file this version no longer has, an old
; entry). _?= runs that uninstaller in place, and waits for it.
Function RemoveEarlier
    ReadRegStr $0 SHCTX "${KEY}" "InstallLocation"
    ${If} $0 == ""
        Return
    ${EndIf}
    ${IfNot} ${FileExists} "$0\Uninstall.exe"
        Return
    ${EndIf}
    DetailPrint "Removing the earlier version in $0"
    ExecWait '"$0\Uninstall.exe" /S _?=$0' $1
    Delete "$0\Uninstall.exe"
    RMDir "$0"
FunctionEnd

Section
    Call RemoveEarlier
    SetOutPath "$INSTDIR"
    !include "${LISTS}/files-install.nsh"
    WriteUninstaller "$INSTDIR\Uninstall.exe"
    ; The editor starts in the user's Documents: its first Build writes
    ; orbellix.obx into the folder it starts in, which must not be the
    ; program's. For everyone, each user's own (the shell expands the name
    ; when the entry is started).
    ${If} $AllUsers == 1
        StrCpy $OUTDIR "%USERPROFILE%\Documents"
    ${Else}
        StrCpy $OUTDIR "$DOCUMENTS"
    ${EndIf}
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
    WriteRegStr SHCTX "${KEY}" "DisplayName" "${NAME}"
    WriteRegStr SHCTX "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${KEY}" "Publisher" "${MAKER}"
    WriteRegStr SHCTX "${KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
    WriteRegStr SHCTX "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr SHCTX "${KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD SHCTX "${KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${KEY}" "NoRepair" 1
    ; In KiB, as Apps & features shows it.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD SHCTX "${KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
    SetRegView 64
    ; Installed for everyone when the computer's entry names this folder.
    StrCpy $AllUsers 0
    ReadRegStr $0 HKLM "${KEY}" "InstallLocation"
    ${If} $0 != ""
    ${AndIf} $0 == $INSTDIR
        StrCpy $AllUsers 1
        Call un.ElevateForAllUsers
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

Section "Uninstall"
    ; Only what the installer put there, so a folder chosen by hand keeps
    ; everything else in it.
    !include "${LISTS}/files-uninstall.nsh"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    DeleteRegKey SHCTX "${KEY}"
SectionEnd

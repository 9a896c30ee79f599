; The Windows installer of the desktop programs, made by scripts/package-windows.sh (makensis on Linux).
; Installs for all users into Program Files when run with administrator rights, otherwise for the current
; user without them (/AllUsers or /CurrentUser choose); /S installs silently, /D=folder names the folder.
; The uninstaller removes every file and registry key the installer wrote, and nothing else.
; A 64-bit installer: the programs are 64-bit, and a 64-bit Windows runs it natively.
Target amd64-unicode
!define PRODUCT "Quorl"
!define PRODUCT_CN "岚川软件"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define LABEL_CLASS "Quorl.LabelFile"

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
; The uninstaller runs in the mode the installation was made in: an all-users installation has its key in
; HKLM.
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh

Name "${PRODUCT_CN} ${VERSION}"
OutFile "${OUTFILE}"
SetCompressor /SOLID lzma
ShowInstDetails show

!insertmacro MUI_PAGE_WELCOME
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${PRODUCT_CN}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${PRODUCT_CN} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "${PRODUCT_CN}"

Function .onInit
  SetRegView 64
  !insertmacro MULTIUSER_INIT
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

Section "install"
  !include "${LISTS}/files-install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT_CN}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT_CN}\标签查看器.lnk" "$INSTDIR\Veltrin.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT_CN}\卸载${PRODUCT_CN}.lnk" "$INSTDIR\uninstall.exe"

  ; Double-clicking a label file opens it in the viewer.
  WriteRegStr SHCTX "Software\Classes\.fp3" "" "${LABEL_CLASS}"
  WriteRegStr SHCTX "Software\Classes\${LABEL_CLASS}" "" "${PRODUCT_CN}标签文件"
  WriteRegStr SHCTX "Software\Classes\${LABEL_CLASS}\DefaultIcon" "" "$INSTDIR\Veltrin.exe,0"
  WriteRegStr SHCTX "Software\Classes\${LABEL_CLASS}\shell\open\command" "" '"$INSTDIR\Veltrin.exe" "%1"'
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'

  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_CN}（${PRODUCT}）"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT_CN}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Veltrin.exe"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "uninstall"
  !include "${LISTS}/files-uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT_CN}\标签查看器.lnk"
  Delete "$SMPROGRAMS\${PRODUCT_CN}\卸载${PRODUCT_CN}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT_CN}"

  ; The association is removed only while it is still ours.
  ReadRegStr $0 SHCTX "Software\Classes\.fp3" ""
  StrCmp $0 "${LABEL_CLASS}" 0 +2
    DeleteRegKey SHCTX "Software\Classes\.fp3"
  DeleteRegKey SHCTX "Software\Classes\${LABEL_CLASS}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd

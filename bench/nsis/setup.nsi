; The same setup as the velpack package, made with NSIS for comparison:
; zlib, silent, files into $PLUGINSDIR, then the fake engine, whose exit
; code becomes the setup's.
; makensis -DPAYLOAD=<dir> -DENGINE=<engine.exe> -DCODE=<n> -DOUTFILE=<exe> setup.nsi
Unicode false
SetCompressor zlib
SilentInstall silent
RequestExecutionLevel user
Name "Velkor bench"
OutFile "${OUTFILE}"

Section
  InitPluginsDir
  SetOutPath "$PLUGINSDIR"
  File "${PAYLOAD}/*"
  File "/oname=engine.exe" "${ENGINE}"
  ExecWait '"$PLUGINSDIR\engine.exe" /exit=${CODE}' $0
  ; Leave the folder so it can be removed at exit, as the stub removes its own.
  SetOutPath "$TEMP"
  SetErrorLevel $0
SectionEnd

@echo off
rem A sample nightly run of korvelt, for a board's nightly event or the Task Scheduler.
rem It runs korvelt in the board's directory with its output redirected, so that an error
rem never waits for a key, keeps that output and its error line in korvelt.out there, and
rem checks the status.
rem
rem   nightly.bat C:\BBS\NODE1
rem
rem Set KORVELT below when korvelt.exe is not beside this file.
setlocal
set KORVELT=%~dp0korvelt.exe
set BOARD=%~1
if "%BOARD%"=="" set BOARD=C:\BBS\NODE1

cd /d "%BOARD%"
if errorlevel 1 (
  echo nightly.bat: no board directory %BOARD%
  exit /b 1
)
"%KORVELT%" > korvelt.out 2>&1
set STATUS=%ERRORLEVEL%
if not "%STATUS%"=="0" (
  echo nightly.bat: korvelt failed with status %STATUS%; its report is in %BOARD%\korvelt.out
)
exit /b %STATUS%

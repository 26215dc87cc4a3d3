# The release this build makes: its date, from the section of CHANGELOG.md headed by
# project()'s version ("## 1.1.0 (2027-01-01)", not the top entry), and its copyright line,
# from LICENSE. The program, the manual page and the Debian changelog take them from here, so
# that none of them is written by hand.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)

string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md release_heading
     REGEX "^## ${version_pattern} \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
list(LENGTH release_heading release_headings)
if(release_headings GREATER 1)
  message(FATAL_ERROR "CHANGELOG.md has ${release_headings} sections for ${PROJECT_VERSION}")
endif()
if(release_heading)
  string(REGEX REPLACE ".*\\((.*)\\)$" "\\1" KORVELT_RELEASE_DATE "${release_heading}")
  # The day as seconds since 1970, so that CMake's clock can name its weekday and month.
  string(REGEX MATCH "^(....)-(..)-(..)$" date_parts "${KORVELT_RELEASE_DATE}")
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "1${CMAKE_MATCH_2} - 100")
  math(EXPR day "1${CMAKE_MATCH_3} - 100")
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400
                  + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
  math(EXPR release_epoch "${days} * 86400 + 43200")
  # The environment is given back as it was: an empty SOURCE_DATE_EPOCH left behind makes
  # clang refuse every compile of the checks that follow.
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
  string(TIMESTAMP KORVELT_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(DEFINED saved_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
else()
  # A version not yet released: scripts/test-all refuses it; a build of it is dated today.
  message(WARNING "CHANGELOG.md has no dated section \"## ${PROJECT_VERSION} (YYYY-MM-DD)\"")
  string(TIMESTAMP KORVELT_RELEASE_DATE "%Y-%m-%d" UTC)
  string(TIMESTAMP KORVELT_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_lines REGEX "^Copyright ")
if(NOT copyright_lines)
  message(FATAL_ERROR "LICENSE has no line that begins with \"Copyright \"")
endif()
list(GET copyright_lines 0 KORVELT_COPYRIGHT)

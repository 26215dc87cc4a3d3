# The hardening that Debian builds its own packages with (dpkg-buildflags, hardening=+all):
# fortified C library calls, a stack protector, stack clash protection, control-flow
# protection on x86-64, a position-independent executable and a read-only table of relocations
# bound at start-up. For every target, so that the tests run the code as it is shipped.

# Position-independent code for an executable (-fPIE), not for a shared library (-fPIC): every
# library here is static and linked into a program.
add_compile_options(-fPIE)
add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-pie>")

# The C library's fortified calls need the optimiser; a Debug build goes without them. The
# compiler's own default, or one from CPPFLAGS, is replaced rather than redefined.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=3>"
                    -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64")
  add_compile_options(-fcf-protection)
endif()
add_link_options(-Wl,-z,relro,-z,now)

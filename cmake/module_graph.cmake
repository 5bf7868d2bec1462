# The module graph, written down once. SORVAN_MODULES lists the modules of
# src/ from the bottom up; SORVAN_DEPS_<module> names the modules that the
# module's headers and sources include, every one of them earlier in the
# list, so each dependency points down. CMakeLists.txt links each library
# to exactly these, and the module_graph test (tools/check_module_graph.cmake)
# fails on an include outside them, on a listed dependency that nothing
# includes, and on a dependency that does not point down.
#
#   support <- charset, vellum <- newmail <- dupes, pattern <- config (also on charset) <- scan <- output, archive, compiled <- run
#
# output sits above scan: it implements the scan's hit sink.
#
# One shape for names across src/: all code is in namespace sorvan; the
# message-base library, the new-mail state and the character sets keep
# theirs in a namespace of the module (sorvan::vellum, sorvan::newmail,
# sorvan::charset), and byte layouts of a file format in one of the format
# (sorvan::vellum::jamfmt, sorvan::compiled).
# Named constants are UPPER_CASE: `inline constexpr` in a header,
# `constexpr` (or a `static constexpr` member) in a source file.
#
# SORVAN_EXTERNAL_<module> names the pkg-config imported targets (found in
# CMakeLists.txt) that the module alone links, privately; the check fails
# when another module includes their headers (the include directory given by
# SORVAN_EXTERNAL_HEADERS_<target>) or when the module includes none.
set(SORVAN_MODULES support charset vellum newmail dupes pattern config scan output archive compiled run)

set(SORVAN_DEPS_support)
set(SORVAN_DEPS_charset support)
set(SORVAN_DEPS_vellum support)
set(SORVAN_DEPS_newmail support vellum)
set(SORVAN_DEPS_dupes support vellum newmail)
set(SORVAN_DEPS_pattern support)
set(SORVAN_DEPS_config support charset vellum pattern)
set(SORVAN_DEPS_scan support charset vellum pattern config)
set(SORVAN_DEPS_output support charset vellum dupes config scan)
set(SORVAN_DEPS_archive support config)
set(SORVAN_DEPS_compiled support charset vellum pattern config)
set(SORVAN_DEPS_run support vellum newmail dupes config scan output archive compiled)

set(SORVAN_EXTERNALS VECTORSCAN)
set(SORVAN_EXTERNAL_HEADERS_VECTORSCAN hs)
set(SORVAN_EXTERNAL_pattern VECTORSCAN)

# A graph where high includes the headers of a library only low links.
set(SORVAN_MODULES low high)
set(SORVAN_DEPS_low)
set(SORVAN_DEPS_high low)
set(SORVAN_EXTERNALS VECTORSCAN)
set(SORVAN_EXTERNAL_HEADERS_VECTORSCAN hs)
set(SORVAN_EXTERNAL_low VECTORSCAN)

# A tree that breaks the module graph: low includes high, which sits above it.
set(SORVAN_MODULES low high)
set(SORVAN_DEPS_low)
set(SORVAN_DEPS_high low)

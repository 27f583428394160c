# Read by CTest after the discovered terrain tests: the ones that take long.
set_tests_properties(SampleArea.ThousandSeedInvariants PROPERTIES LABELS "terrain;long" TIMEOUT 900)

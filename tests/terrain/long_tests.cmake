# Read by CTest after the discovered terrain tests: the ones that take long. The thousand seeds
# take about fifteen minutes under the sanitizers on a busy machine.
set_tests_properties(SampleArea.ThousandSeedInvariants PROPERTIES LABELS "terrain;long" TIMEOUT 3000)

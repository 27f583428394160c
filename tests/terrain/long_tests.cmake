# Read by CTest after the discovered terrain tests: the ones that take long. Each eighth of the
# thousand seeds takes a few minutes under the sanitizers on a busy machine.
foreach(shard RANGE 0 7)
  set_tests_properties("SampleArea/ThousandSeeds.Invariants/${shard}" PROPERTIES LABELS "terrain;long" TIMEOUT 1200)
endforeach()
# The thousand seeds of the sample outdoor area, in eight shards as well.
foreach(shard RANGE 0 7)
  set_tests_properties("OutdoorArea/OutdoorThousandSeeds.Invariants/${shard}" PROPERTIES LABELS "terrain;long" TIMEOUT 1200)
endforeach()

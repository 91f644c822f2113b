# The order a parallel test run starts its tests in. ctest starts the costliest first; without the
# figures of an earlier run (a fresh build folder, as in CI) every test costs the same and they
# start in the order they were added, so the long real-clock tests (Wine, the bed, Chromium), which
# are added last and wait on one another through their resource locks, would start last and leave
# the run waiting on one chain of them at its end.

# Marks every test of the calling folder as one to start early. Deferred to the end of the folder,
# so that the tests added after the call (and those before an early return()) count too.
function(updater_start_folder_tests_early)
  cmake_language(DEFER CALL _updater_mark_folder_tests_early)
endfunction()

function(_updater_mark_folder_tests_early)
  get_property(names DIRECTORY PROPERTY TESTS)
  if(names)
    set_tests_properties(${names} PROPERTIES COST 1000)
  endif()
endfunction()

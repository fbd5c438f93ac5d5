# The same sources give the same generated files and compile commands in every
# clone, so that ccache can hand one clone's objects to another (see
# docs/DESIGN.md, "Build time").

# rcc records each file's modification time, which a fresh checkout sets to
# the moment of checkout. A fixed time makes the resource data depend on the
# files' contents only. The QML files are compiled ahead of time into the
# libraries, so the engine never judges a cached unit by these times.
find_program(NOLU_ENV_PROGRAM env REQUIRED)
set_property(GLOBAL PROPERTY RULE_LAUNCH_CUSTOM "${NOLU_ENV_PROGRAM} QT_RCC_SOURCE_DATE_OVERRIDE=1")

# qmlcachegen (Qt 6.4) declares each function's registers in an order that
# follows where its objects happened to lie in memory, so the same QML file
# gives a different C++ file on every run. The wrapper sorts those
# declarations (independent locals: the order means nothing to the compiler).
set(NOLU_QMLCACHEGEN "")
if(CMAKE_HOST_UNIX AND TARGET Qt6::qmlcachegen)
  get_target_property(NOLU_REAL_QMLCACHEGEN Qt6::qmlcachegen LOCATION)
  set(NOLU_QMLCACHEGEN_SORT ${CMAKE_CURRENT_LIST_DIR}/qmlcachegen-sorted-registers.awk)
  set(NOLU_QMLCACHEGEN ${CMAKE_BINARY_DIR}/tools/qmlcachegen-repeatable)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/qmlcachegen-repeatable.in ${NOLU_QMLCACHEGEN}
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

# Qt Test's interface defines the test target's source and build folders for
# QTEST_MAIN and QFINDTESTDATA. The tests run under GoogleTest's main and use
# neither, and the two absolute paths would make every test object differ
# between clones.
if(TARGET Qt6::Test)
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
endif()

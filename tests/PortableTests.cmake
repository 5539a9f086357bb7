# The unit tests that mean the same on every system: the Linux test program
# and the Windows one (tests/windows/) both build these.
set (QUORVANE_PORTABLE_TESTS
    analysis/AnalysisWorkerTest.cpp
    analysis/ConcurrencyTest.cpp
    analysis/FloatMathTest.cpp
    analysis/FullRangeEstimatorTest.cpp
    analysis/PitchEstimatorTest.cpp
    analysis/ProcessorTest.cpp
    analysis/ScalaFileTest.cpp
    analysis/TuningStateTest.cpp
    analysis/TuningTest.cpp
    app/SettingsStoreTest.cpp
    app/StoredStateTest.cpp
    app/TunerDeviceManagerTest.cpp
    app/WindowPlacementTest.cpp
    ui/CachedFaceTest.cpp
    ui/EditorSizeTest.cpp
    ui/EditorTest.cpp
    ui/EditorTuningTest.cpp
    ui/LookAndFeelTest.cpp
    ui/ReferenceDragControlTest.cpp
    ui/SpokenReadingTest.cpp
    ui/TunerFaceTest.cpp)

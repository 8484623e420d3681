# The checks of the shell tests: check NAME EXPECTED ACTUAL counts and shows
# a failure; failures holds the count. Source it, then end the test with
# its count.
failures=0
check() {
    if [ "$2" != "$3" ]; then
        echo "FAIL: $1"
        echo "  expected: $2"
        echo "  actual:   $3"
        failures=$((failures + 1))
    fi
}

"""One module of facts per program under test, for scenarios, benchmarks and `make run`."""

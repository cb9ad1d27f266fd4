// Builds the precompiled header a group of test executables shares; it runs
// no tests.

int main()
{
    return 0;
}

// Linked with the whole of one layer's library and only what that library declares: a use of
// a higher layer is an undefined reference here, where the application, which links every
// layer, would let it pass.
int main() { return 0; }

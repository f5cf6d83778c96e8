// The engine's exported functions are added here as the engine grows.
